#include "wizard/SerialSelectPageEx.h"

#include <algorithm>

#include "link/InstrumentLink.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/Profile.h"
#include "ui/PropertySheetEx.h"
#include "transport/ComDevices.h"
#include "transport/ComPort.h"
#include "transport/SerialHints.h"
#include "wizard/PageTemplates.h"
#include "wizard/Resource.h"
#include "wizard/StringTable.h"
#include "wizard/WizardSheetEx.h"


CSerialSelectPageEx::CSerialSelectPageEx() : CPropertyPageEx(SerialTemplate(), LoadString(IDS_SERIAL_TITLE))
{
    m_nSavedPort = Profile().GetInt("Settings", "COMCheck", 0);
}

void CSerialSelectPageEx::DoDataExchange(CDataExchange* pDX) { DDX_Radio(pDX, IDC_COM1, m_nRadio); }

void CSerialSelectPageEx::CheckPort(int port)
{
    CheckRadioButton(IDC_COM1, IDC_COM1 + kPortCount - 1, port >= 0 && port < kPortCount ? IDC_COM1 + port : 0);
    CheckDlgButton(IDC_COM_OTHER, port >= kPortCount ? BST_CHECKED : BST_UNCHECKED);
    if (port >= kPortCount)
        SetDlgItemText(IDC_COM_OTHER_NAME, Format("COM%d", port + 1));
    m_nRadio = port < 0 ? -1 : std::min(port, kPortCount);
}

int CSerialSelectPageEx::CheckedPort() const
{
    int checked = GetCheckedRadioButton(IDC_COM1, IDC_COM1 + kPortCount - 1);
    if (checked)
        return checked - IDC_COM1;
    if (IsDlgButtonChecked(IDC_COM_OTHER) == BST_CHECKED)
        return ParseComName(GetDlgItemText(IDC_COM_OTHER_NAME));
    return -1;
}

std::string CSerialSelectPageEx::ButtonText(int port) { return Format("COM%d", port + 1); }

std::string CSerialSelectPageEx::PortNamesText(const std::vector<CPortName>& ports)
{
    std::string text;
    for (const CPortName& p : ports) {
        const std::string com = Format("COM%d", p.nPort + 1);
        std::string name;
        if (p.strDevice == "\\\\.\\" + com) {
            // The system's own port: its name says nothing the button does
            // not; what the system calls the adapter may. That name often
            // ends in the port's own, already on the button.
            name = p.strFriendlyName;
            const std::string suffix = " (" + com + ")";
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                name.erase(name.size() - suffix.size());
            // The system's own serial driver ("\Device\Serial0", every port
            // under Wine) names no adapter; a USB adapter's driver does
            // ("\Device\VCP0").
            const std::string generic = "\\Device\\Serial";
            if (name.compare(0, generic.size(), generic) == 0 && name.size() > generic.size() &&
                name.find_first_not_of("0123456789", generic.size()) == std::string::npos)
                name.clear();
        } else if (!p.strDevice.empty()) {
            // A /dev/serial/by-id name is long; the node it points at is what users know.
            name = ResolvedPath(p.strDevice);
        }
        if (!name.empty())
            text += (text.empty() ? "" : ", ") + com + " is " + name;
    }
    return text.empty() ? text : text + ".";
}

std::string CSerialSelectPageEx::PortHint(int port, const std::string& device, int status, int sysError)
{
    // Only a port that is there but would not open gets a hint; ports that
    // do not exist are simply not offered.
    if (status != COMM_IN_USE)
        return std::string();
    SerialOpenResult result;
    result.strDevice = device;
    result.nStatus = status;
    result.nSysError = sysError;
    std::string hint = SerialHint(result);
    return hint.empty() ? hint : Format("COM%d: %s", port + 1, hint.c_str());
}

void CSerialSelectPageEx::ProbePorts()
{
    std::string hint;
    std::vector<CPortName> opened;
    for (int i = 0; i < kPortCount; ++i) {
        std::string device = ComDevicePath(i);
        CommPort* port = OpenComPort(i, 19200, 'N', 8, 1);
        if (!port)
            continue;
        if (port->nStatus == COMM_SUCCESS) {
            SetDlgItemText(IDC_COM1 + i, ButtonText(i));
            opened.push_back({i, device, ComPortFriendlyName(i)});
            EnableDlgItem(IDC_COM1 + i, true);
            if (m_nPort == -1) {
                m_nPort = i;
                CheckPort(i);
            }
        } else if (hint.empty()) {
            hint = PortHint(i, device, port->nStatus, port->nSysError);
        }
        port->ops.Close(port);
    }
    // The ports above COM6 that the system's serial device map lists (where
    // USB adapters usually land), named but not opened here: the map may
    // hold many, and the test page opens the one chosen. The first is the
    // other port's proposal.
    std::string found;
    int firstOther = -1;
    for (int i : ListedComPorts()) {
        if (i < kPortCount)
            continue;
        found += (found.empty() ? "" : ", ") + Format("COM%d", i + 1);
        if (firstOther < 0)
            firstOther = i;
    }
    SetDlgItemText(IDC_PORT_OTHERS, found.empty() ? std::string() : "Listed: " + found);
    if (firstOther >= 0) {
        SetDlgItemText(IDC_COM_OTHER_NAME, Format("COM%d", firstOther + 1));
        if (m_nPort == -1) {
            m_nPort = firstOther;
            CheckPort(firstOther);
        }
    }
    // No port at all: the page says so and how to fix it, rather than
    // leaving a grey group.
    if (m_nPort == -1 && hint.empty())
        hint = NoPortAdvice();
    // Beside the group, not in the buttons: which device each port is.
    const std::string devices = PortNamesText(opened);
    if (!devices.empty())
        hint = devices + (hint.empty() ? "" : "\n" + hint);
    SetDlgItemText(IDC_PORT_HINT, hint);
    ShowDlgItem(IDC_PORT_HINT, !hint.empty());
}

bool CSerialSelectPageEx::OnInitDialog()
{
    CPropertyPageEx::OnInitDialog();
    ProbePorts();
    if (m_nSavedPort >= 0 && m_nSavedPort < kPortCount) {
        CControl* button = GetDlgItem(IDC_COM1 + m_nSavedPort);
        if (button && button->IsWindowEnabled()) {
            m_nPort = m_nSavedPort;
            CheckPort(m_nSavedPort);
        }
    } else if (m_nSavedPort >= kPortCount && m_nSavedPort < kComPortLimit) {
        m_nPort = m_nSavedPort;  // the other port chosen last time
        CheckPort(m_nSavedPort);
    }
    return true;
}

bool CSerialSelectPageEx::OnSetActive()
{
    CPropertySheetEx* sheet = GetSheet();
    sheet->GetDlgItem(ID_WIZNEXT)->EnableWindow(true);
    sheet->SetDefaultButton(ID_WIZNEXT);
    m_nSavedPort = Profile().GetInt("Settings", "COMCheck", 0);
    SetHelpID(kHelpSerial);
    return CPropertyPageEx::OnSetActive();
}

int CSerialSelectPageEx::OnWizardNext()
{
    m_nPort = CheckedPort();
    m_nRadio = m_nPort < 0 ? -1 : std::min(m_nPort, kPortCount);
    g_InstrumentLink.SetPortNumber(m_nPort);
    m_nSavedPort = m_nPort;
    Profile().WriteInt("Settings", "COMCheck", m_nSavedPort);
    return CPropertyPageEx::OnWizardNext();
}

bool CSerialSelectPageEx::OnQueryCancel() { return AskCancel(*this); }
