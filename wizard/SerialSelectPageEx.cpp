#include "wizard/SerialSelectPageEx.h"

#include "link/InstrumentLink.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/Profile.h"
#include "platform/ui/PropertySheetEx.h"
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

void CSerialSelectPageEx::DoDataExchange(CDataExchange* pDX) { DDX_Radio(pDX, IDC_COM1, m_nPort); }

std::string CSerialSelectPageEx::ButtonText(int port) { return Format("COM%d", port + 1); }

std::string CSerialSelectPageEx::DeviceNote(int port, const std::string& device)
{
    // The system's own name for the port says nothing the button does not.
    if (device.empty() || device == Format("\\\\.\\COM%d", port + 1))
        return std::string();
    // A /dev/serial/by-id name is long; the node it points at is what users know.
    return Format("COM%d is %s", port + 1, ResolvedPath(device).c_str());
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
    std::string hint, devices;
    for (int i = 0; i < kPortCount; ++i) {
        std::string device = ComDevicePath(i);
        CommPort* port = OpenComPort(i, 19200, 'N', 8, 1);
        if (!port)
            continue;
        if (port->nStatus == COMM_SUCCESS) {
            SetDlgItemText(IDC_COM1 + i, ButtonText(i));
            std::string note = DeviceNote(i, device);
            if (!note.empty())
                devices += (devices.empty() ? "" : ", ") + note;
            EnableDlgItem(IDC_COM1 + i, true);
            if (m_nPort == -1) {
                m_nPort = i;
                CheckRadioButton(IDC_COM1, IDC_COM1 + kPortCount - 1, IDC_COM1 + i);
            }
        } else if (hint.empty()) {
            hint = PortHint(i, device, port->nStatus, port->nSysError);
        }
        port->ops.Close(port);
    }
    // Beside the group, not in the buttons: which device each port is.
    if (!devices.empty())
        hint = devices + "." + (hint.empty() ? "" : "\n" + hint);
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
            CheckRadioButton(IDC_COM1, IDC_COM1 + kPortCount - 1, IDC_COM1 + m_nSavedPort);
        }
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
    int checked = GetCheckedRadioButton(IDC_COM1, IDC_COM1 + kPortCount - 1);
    m_nPort = checked ? checked - IDC_COM1 : -1;
    g_InstrumentLink.SetPortNumber(m_nPort);
    m_nSavedPort = m_nPort;
    Profile().WriteInt("Settings", "COMCheck", m_nSavedPort);
    return CPropertyPageEx::OnWizardNext();
}

bool CSerialSelectPageEx::OnQueryCancel() { return AskCancel(*this); }
