#include "wizard/terminal/BoxPolicy.h"

#include "ui/UiDefs.h"
#include "wizard/StringTable.h"
#include "wizard/VersionsPage.h"
#include "wizard/WizardApp.h"

namespace {

bool StartsWith(const std::string& text, const std::string& head)
{
    // An empty head would match every text, so a missing string must count as no match.
    return !head.empty() && text.compare(0, head.size(), head) == 0;
}

bool EndsWith(const std::string& text, const std::string& tail)
{
    // The size test comes first because the unsigned subtraction would wrap for a text shorter
    // than the tail.
    return !tail.empty() && text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string FirstLine(const std::string& text)
{
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
        line.pop_back();
    return line;
}

}  // namespace

CBoxClass CBoxPolicy::Classify(const CMessageBoxInfo& info)
{
    CBoxClass c;
    const std::string& text = info.text;
    const bool okOnly = info.Buttons() == MB_OK;
    c.kind = okOnly ? EBoxKind::Notice : EBoxKind::Question;
    c.nSafeAnswer = info.DefaultAnswer();
    c.strName = "\"" + FirstLine(text) + "\"";

    if (okOnly && (text == LoadString(IDS_ONE_INSTANCE) || text == CWizardApp::PortRefusalText(CWizardApp::GuardedPort()))) {
        c.strName = "another wizard is running";
        c.bOtherInstance = true;
    } else if (StartsWith(text, "In order to connect to the Master Boot loader")) {
        // OK here tells the wizard the power has been switched off.
        c.strName = "power-cycle instruction";
        c.kind = EBoxKind::Instruction;
        c.nSafeAnswer = IDOK;
    } else if (!okOnly && EndsWith(text, LoadString(IDS_CONFIRM_VERSIONS))) {
        c.strName = "welcome confirmation";
        c.nSafeAnswer = IDYES;
    } else if (!okOnly && (text == LoadString(IDS_CONFIRM_CANCEL) || text == LoadString(IDS_QUIT_DURING_DOWNLOAD) ||
                           text == "Are you sure you want to quit! ")) {
        c.strName = "cancel question";
        c.bCancelQuestion = true;
    } else if (!okOnly && StartsWith(text, CVersionsPage::kNotesQuestionHead)) {
        // The operator asked for this upgrade on the command line: --yes goes on.
        c.strName = "upgrade warning";
        c.nSafeAnswer = IDYES;
    } else if (!okOnly && text == LoadString(IDS_ALLOW_UNVALIDATED)) {
        c.strName = "confirmation of unvalidated choices";
        c.nSafeAnswer = IDOK;
    }
    return c;
}

std::string CBoxPolicy::AnswerName(int answer)
{
    switch (answer) {
    case IDOK:
        return "OK";
    case IDCANCEL:
        return "Cancel";
    case IDYES:
        return "Yes";
    case IDNO:
        return "No";
    case IDRETRY:
        return "Retry";
    case IDABORT:
        return "Abort";
    case IDIGNORE:
        return "Ignore";
    default:
        return "#" + std::to_string(answer);
    }
}
