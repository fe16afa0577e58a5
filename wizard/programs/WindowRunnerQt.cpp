#include "programs/WizardMain.h"

#include <QApplication>

#include "ui/UiBackend.h"
#include "ui/qt/QtBackend.h"

std::function<int(int, char**)> MakeWindowRunner(std::function<int(int, char**)> application,
                                                 std::function<void(CUiBackend&)> install)
{
    return [application, install](int n, char** args) {
        QApplication qapp(n, args);
        CQtBackend backend;
        install(backend);
        int code = application(n, args);
        SetUiBackend(nullptr);
        return code;
    };
}
