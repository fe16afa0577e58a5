#pragma once
// Third page: offers the COM ports that open and hands the choice to the
// port connection.
#include <string>
#include <vector>

#include "ui/PropertyPageEx.h"

class CSerialSelectPageEx : public CPropertyPageEx {
public:
    CSerialSelectPageEx();

    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;
    bool OnSetActive() override;
    int OnWizardNext() override;
    bool OnQueryCancel() override;

    int m_nPort = -1;    // 0 for COM1 to 5 for COM6, 6 and above for the other port; -1: none checked
    int m_nSavedPort;    // "COMCheck"
    int m_nRadio = -1;   // the checked button: 0 to 5 COM1 to COM6, 6 the other port

    // The line under the buttons for a port that exists but did not open;
    // empty when the status and errno name no fix.
    static std::string PortHint(int port, const std::string& device, int status, int sysError);
    // A COM button's text: "COM1" to "COM6".
    static std::string ButtonText(int port);
    // A port that opens, as the line beside the group names it.
    struct CPortName {
        int nPort;                    // 0 is COM1
        std::string strDevice;        // what the index opens
        std::string strFriendlyName;  // what the system calls it (ComPortFriendlyName); empty: unknown
    };
    // The line beside the group: which device each port opens ("COM1 is
    // /dev/ttyUSB0") or, for the system's own COM port, what the system
    // calls it ("COM3 is USB Serial Port"); empty when no port has more to
    // say than its button.
    static std::string PortNamesText(const std::vector<CPortName>& ports);

protected:
    void ProbePorts();
    void CheckPort(int port);  // checks the button that stands for `port`
    int CheckedPort() const;   // the port of the checked button, -1 for none
};
