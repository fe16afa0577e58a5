#pragma once
// The command line of a wizard program: the operator's choices for a run in
// the terminal, and the exit statuses such a run ends with.
#include <array>
#include <optional>
#include <string>
#include <vector>

// Exit statuses of a wizard program (listed in --help).
enum ETerminalExit : int {
    EXIT_UPGRADED = 0,        // finish page reached, everything asked upgraded
    EXIT_FAILED = 1,          // any other end (the run stopped for another reason)
    EXIT_USAGE = 2,           // bad command line or password file
    EXIT_NO_ANSWER = 3,       // the instrument did not answer (test page)
    EXIT_LINK_LOST = 4,       // communication lost on a later page
    EXIT_CANCELLED = 5,       // cancelled, or a message box nobody could answer
    EXIT_OTHER_INSTANCE = 6,  // another wizard is running
    EXIT_NOT_VERIFIED = 7,    // everything was sent, but the master does not report the new version
};

class CTerminalOptions {
public:
    bool bHelp = false;
    bool bVersion = false;
    bool bHeadless = false;            // --headless: the terminal even where a display exists
    bool bGui = false;                 // --gui: windows even where no display is named
    // --answer=WORD: headless with no operator; message boxes only are
    // answered so ("ok", "yes", "no", "cancel").
    std::string strAnswer;
    std::optional<bool> demo;          // --demo
    // --port: a COM index 0..5, or a device path (nPort then -1).
    std::optional<int> port;
    std::string strPortDevice;
    bool bMaster = false;              // --master
    bool bSlave = false;               // --slave given
    std::array<unsigned char, 31> abChannels{};  // byte i: CH i+1
    bool bUnattended = false;          // --unattended
    bool bYes = false;                 // --yes
    std::string strPasswordFile;       // --password-file
    std::string strRecordDir;          // --record DIR: a copy of each run record there
    bool bProgressJsonl = false;       // --progress jsonl: progress events on stdout
    bool bTrace = false;               // --trace: each received line's fate in the log
    // --lane: one lane of a station. The instance guard is the port's
    // instead of the user's; answers come from standard input, each
    // question told first on the progress stream.
    bool bLane = false;
    // --wait-unit / --after-unit SERIAL (lanes): the run waits for its unit
    // first; after a unit, for one that is new (the port fell silent, or
    // another serial number answers).
    bool bWaitUnit = false;
    std::optional<std::string> afterUnit;
    // Arguments that are no option: the shell command of the application
    // (a file name, a print switch), as the single-instance rule reads it.
    std::vector<std::string> shellArgs;

    // The upgrade choice was given (--master and/or --slave).
    bool ChoiceGiven() const { return bMaster || bSlave; }
    int ChannelCount() const;

    // Parses argv[1..]. False with `error` set for a usage error.
    bool Parse(const std::vector<std::string>& args, std::string& error);
    bool Parse(int argc, char** argv, std::string& error);
};

// "1".."6" or "COM1".."COM6": index 0..5. -1 when `text` is neither.
int ParseComIndex(const std::string& text);

// --help and --version texts for the program `program` of this build.
std::string TerminalHelpText(const std::string& program);
std::string TerminalVersionText(const std::string& program);

// Whether a run goes to the terminal: asked for, or no display to show a
// window on (neither DISPLAY nor WAYLAND_DISPLAY), unless --gui.
bool TerminalRunWanted(const CTerminalOptions& options);
