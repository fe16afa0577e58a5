#pragma once
// Third page: offers the COM ports that open and hands the choice to the
// port connection.
#include <string>

#include "platform/ui/PropertyPageEx.h"

class CSerialSelectPageEx : public CPropertyPageEx {
public:
    CSerialSelectPageEx();

    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;
    bool OnSetActive() override;
    int OnWizardNext() override;
    bool OnQueryCancel() override;

    int m_nPort = -1;    // 0 for COM1 to 5 for COM6; -1: none checked
    int m_nSavedPort;    // "COMCheck"

    // The line under the buttons for a port that exists but did not open;
    // empty when the status and errno name no fix.
    static std::string PortHint(int port, const std::string& device, int status, int sysError);
    // How a COM button names its device ("COM1  (/dev/ttyUSB0)").
    static std::string ButtonText(int port, const std::string& device);

protected:
    void ProbePorts();
};
