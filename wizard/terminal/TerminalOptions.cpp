/*
 * Turns a wizard program's command line into a CTerminalOptions, builds the --help and --version
 * texts, and decides whether a run uses the terminal. The table kOptions drives both parsing and
 * help, so an option is added in one row. Parse finds the row for an argument, fetches its value
 * and calls the row's function, which writes into the options object or fills the error text. The
 * first error stops parsing, and options applied before it stay set. Arguments that name no option
 * and do not look like one are kept in shellArgs.
 */
#include "wizard/terminal/TerminalOptions.h"

#include "transport/ComDevices.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>

#include "foundation/ChannelList.h"
#include "foundation/IniFile2.h"
#include "foundation/MemFile2.h"
#include "platform/Display.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/Resources.h"
#include "wizard/Variant.h"
#include "wizard/VersionBlock.h"

#ifndef VORLANE_VERSION
// Fallback for builds that define no version; TerminalVersionText shows it when the version block
// query returns an empty string.
#define VORLANE_VERSION "0.0.0.0"
#endif

// Counts bytes that are not zero and does not add their values, so a byte of 2 still counts as one
// channel. With bytes 0, 2 and 3 set the result is 3.
int CTerminalOptions::ChannelCount() const
{
    int n = 0;
    for (unsigned char b : abChannels)
        n += b != 0;
    return n;
}

int ParseComIndex(const std::string& text)
{
    // COM1 to COM6 by number or name (also the system's "\\.\COM3"); a
    // higher port is named by its device.
    const int port = ParseComName(text);
    // Indexes are zero-based: 5 (COM6) is kept, while 6 turns into -1, as a failed parse does. The
    // --port row then goes on to test the text as a device path.
    return port >= 0 && port < 6 ? port : -1;
}

// Skips argv[0], the program's own name, and hands the rest to the vector overload. With argc 0 or
// 1 the list is empty and parsing succeeds with nothing changed.
bool CTerminalOptions::Parse(int argc, char** argv, std::string& error)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    return Parse(args, error);
}

namespace {

using ApplyFn = bool (*)(CTerminalOptions& o, const std::string& value, std::string& error);

// One row per option: what it is called, whether it takes a value, where and
// how --help shows it, and what it sets.
struct SOptionRow {
    const char* pszName;   // "--demo"
    const char* pszAlias;  // "-y", or null
    // When false, pfnApply gets an empty string, because Parse refuses a value given to such an
    // option.
    bool bTakesValue;
    // An index outside kGroups would still parse, but the help loop would not print the row.
    int nGroup;            // index into kGroups
    const char* pszLabel;  // the help's left column
    const char* pszHelp;   // the help's right column, lines split by '\n'
    // Returns false to stop parsing, and must then have set `error`, since Parse passes the
    // failure on without adding a text.
    ApplyFn pfnApply;
};

// The position here is the nGroup number used in kOptions, so a group inserted in the middle means
// renumbering the rows. Each heading ends with a newline because the first row is appended
// straight after it.
const char* const kGroups[] = {
    "Choices (a terminal user is asked for what is not given; without a terminal\n"
    "what is not given keeps the page's own proposal):\n",
    "Answers:\n",
    "Other:\n",
};

// Rows appear in the help in this order within their group. The functions are lambdas without
// captures, which is what lets them convert to the plain ApplyFn pointer. In the short ones,
// `return o.x = true, true` assigns first and then returns the second true, meaning success.
const SOptionRow kOptions[] = {
    {"--demo", nullptr, false, 0, "--demo", "run against the instrument simulator (demo mode)",
     [](CTerminalOptions& o, const std::string&, std::string&) { return o.demo = true, true; }},
    {"--port", nullptr, true, 0, "--port N|DEVICE",
     "serial port: 1 to 6 for COM1 to COM6, or a device path\n"
     "(on Windows \\\\.\\COMn);\n"
     "a path is used as COM1 (or the COM index that already\n"
     "names it) for this run only: the \"COM1 Device\" setting\n"
     "is not touched",
     [](CTerminalOptions& o, const std::string& value, std::string& error) {
         // The COM index is tried before the path, so a name ParseComIndex knows ends up as an
         // index and skips the device check below.
         int index = ParseComIndex(value);
         if (index >= 0) {
             o.port = index;
             // Each successful branch resets what the other one set, so the last --port wins
             // whole: "--port /dev/ttyUSB0 --port 2" ends with port 1 and no device path.
             o.strPortDevice.clear();
         } else if (!value.empty() && (value[0] == '/' || IsAbsolutePath(value))) {
             // Checked while parsing, so a wrong path ends as a usage error before any page is
             // shown.
             if (!IsCharacterDevice(value)) {
                 error = "--port " + value + ": no such serial device";
                 return false;
             }
             // -1 tells "a path was given" from an empty optional, which means that no --port was
             // given at all.
             o.port = -1;
             o.strPortDevice = value;
         } else {
             error = "--port " + value + ": give 1 to 6 (COM1 to COM6) or a device path such as /dev/ttyUSB0";
             return false;
         }
         return true;
     }},
    {"--master", nullptr, false, 0, "--master", "upgrade the master controller's application",
     [](CTerminalOptions& o, const std::string&, std::string&) { return o.bMaster = true, true; }},
    {"--slave", nullptr, true, 0, "--slave CH,...",
     "upgrade the slave application on these channels, 1 to 31;\n"
     "ranges such as 2-5 are accepted (--slave 1,3-5)\n"
     "(with --master and/or --slave exactly that is upgraded)",
     [](CTerminalOptions& o, const std::string& value, std::string& error) {
         // The list is parsed into a local array first, so a bad list leaves the channels gathered
         // so far untouched.
         std::array<unsigned char, 31> channels{};
         std::string why;
         if (!ParseChannelList(value, channels, why)) {
             error = "--slave " + value + ": " + why;
             return false;
         }
         // Merged with OR, so repeated options add up: "--slave 1 --slave 3-5" sets bytes 0, 2, 3
         // and 4, that is channels 1, 3, 4 and 5.
         for (size_t c = 0; c < channels.size(); ++c)
             o.abChannels[c] |= channels[c];
         o.bSlave = true;
         return true;
     }},
    {"--unattended", nullptr, false, 0, "--unattended", "download pages move on by themselves",
     [](CTerminalOptions& o, const std::string&, std::string&) { return o.bUnattended = true, true; }},
    {"--password-file", nullptr, true, 0, "--password-file FILE",
     "switch version validation off with the password on the\n"
     "first line of FILE; FILE must be private (chmod 600)",
     [](CTerminalOptions& o, const std::string& value, std::string& error) {
         // An empty value gets this far as "--password-file=" or as an empty argument; a missing
         // one is already refused by Parse.
         if (value.empty()) {
             error = "--password-file needs a file name";
             return false;
         }
         o.strPasswordFile = value;
         return true;
     }},
    {"--record", nullptr, true, 2, "--record DIR",
     "also put each run's record (JSON) into folder DIR, for a\n"
     "program that collects them; made private (0700) where\n"
     "missing (also the \"RecordFolder\" setting)",
     [](CTerminalOptions& o, const std::string& value, std::string& error) {
         if (value.empty()) {
             error = "--record needs a folder";
             return false;
         }
         o.strRecordDir = value;
         return true;
     }},
    {"--progress", nullptr, true, 2, "--progress jsonl",
     "terminal run: one JSON object per line on standard output\n"
     "for each event (page, step, records, messages, the end);\n"
     "the pages and the summary go to standard error",
     [](CTerminalOptions& o, const std::string& value, std::string& error) {
         // The comparison is exact, so "JSONL" is refused too.
         if (value != "jsonl") {
             error = "--progress takes jsonl";
             return false;
         }
         o.bProgressJsonl = true;
         return true;
     }},
    {"--yes", "-y", false, 1, "--yes, -y",
     "answer every message box with its safe default instead of\n"
     "asking: the welcome confirmation Yes, the power-cycle\n"
     "instruction OK (you cycle the power when it is printed),\n"
     "the confirmation of unvalidated choices OK, the warning\n"
     "that a carried version is not newer (or a model not\n"
     "served) Yes, so the upgrade asked for goes on, cancel\n"
     "questions their default button. Notices that only inform\n"
     "are acknowledged in any case. Without a terminal and\n"
     "without --yes a box that needs an answer ends the run.",
     [](CTerminalOptions& o, const std::string&, std::string&) { return o.bYes = true, true; }},
    {"--lane", nullptr, false, 2, "--lane",
     "run as one lane of a station (vorlane-station): only one\n"
     "wizard per port (--port) instead of one per user, so\n"
     "other ports can run at the same time; a second wizard on\n"
     "the port is refused (exit status 6). Answers are read\n"
     "from standard input, also where it is no terminal, each\n"
     "question first told as an \"ask\" event; needs --port and\n"
     "--progress jsonl. A --port device path is used by this\n"
     "run alone (the \"COM1 Device\" setting is not touched)",
     [](CTerminalOptions& o, const std::string&, std::string&) { return o.bLane = true, true; }},
    {"--wait-unit", nullptr, false, 2, "--wait-unit",
     "with --lane: before the run, wait as long as it takes\n"
     "for an instrument to answer on the port, then run it;\n"
     "Ctrl+C ends the wait (exit status 5, outcome \"no-unit\",\n"
     "no record)",
     [](CTerminalOptions& o, const std::string&, std::string&) { return o.bWaitUnit = true, true; }},
    {"--after-unit", nullptr, true, 2, "--after-unit SERIAL",
     "as --wait-unit, for the next unit after the one with this\n"
     "serial number (\"\": unknown): runs only once the port was\n"
     "silent or another serial number answers",
     [](CTerminalOptions& o, const std::string& value, std::string&) {
         // Implies --wait-unit, so the caller need not give both.
         o.bWaitUnit = true;
         // An empty serial is stored as well: the optional then holds "", which differs from an
         // optional never set.
         o.afterUnit = value;
         return true;
     }},
    {"--trace", nullptr, false, 2, "--trace",
     "write into the log what became of each received line\n"
     "(the rule that took it, or why it was dropped); the\n"
     "setting \"Trace\"=1 does the same",
     [](CTerminalOptions& o, const std::string&, std::string&) { return o.bTrace = true, true; }},
    {"--headless", nullptr, false, 2, "--headless", "use the terminal even where a display exists",
     [](CTerminalOptions& o, const std::string&, std::string&) { return o.bHeadless = true, true; }},
    {"--gui", nullptr, false, 2, "--gui", "open the window even where no display is named",
     [](CTerminalOptions& o, const std::string&, std::string&) { return o.bGui = true, true; }},
    {"--answer", nullptr, true, 2, "--answer=WORD",
     "no terminal operator: the pages are not driven, message\n"
     "boxes are answered ok, yes, no or cancel (tests)",
     [](CTerminalOptions& o, const std::string& value, std::string& error) {
         // Only these four lower-case words pass, so code reading strAnswer later finds one of
         // them or, without the option, an empty string.
         if (value != "ok" && value != "yes" && value != "no" && value != "cancel") {
             error = "--answer takes ok, yes, no or cancel";
             return false;
         }
         o.strAnswer = value;
         return true;
     }},
    {"--help", "-h", false, 2, "--help, -h", "this text",
     [](CTerminalOptions& o, const std::string&, std::string&) { return o.bHelp = true, true; }},
    {"--version", nullptr, false, 2, "--version", "program version and the firmware versions carried",
     [](CTerminalOptions& o, const std::string&, std::string&) { return o.bVersion = true, true; }},
};

// The exit statuses, as --help lists them.
const struct {
    // The number printed in the help is this value itself, so the text cannot drift from the
    // enum's numbering.
    ETerminalExit eStatus;
    const char* pszText;
} kExitStatuses[] = {
    {EXIT_UPGRADED, "the finish page was reached with everything asked upgraded"},
    {EXIT_FAILED, "the run ended otherwise (see the message)"},
    {EXIT_USAGE, "usage error (bad option, channel, port or password file)"},
    {EXIT_NO_ANSWER, "the instrument did not answer (serial port test failed)"},
    {EXIT_LINK_LOST, "communication lost on a later page (time-out)"},
    {EXIT_CANCELLED, "cancelled by the operator, or a message box nobody could answer"},
    {EXIT_OTHER_INSTANCE, "another wizard is running (with --lane: on the same port)"},
    {EXIT_NOT_VERIFIED, "not verified: the master does not report the new version after the upgrade"},
};

// Has to exceed the longest label for the columns to line up: "--password-file FILE" has 20
// characters and leaves one space.
constexpr size_t kLabelColumn = 21;  // characters of the help's left column

// Matches the whole name or alias, case included; shortened forms such as "--head" are not found.
// The result points into the static table, or is null for an unknown argument.
const SOptionRow* FindOption(const std::string& arg)
{
    // The alias is tested for null first, because comparing a std::string with a null pointer is
    // undefined.
    for (const SOptionRow& row : kOptions)
        if (arg == row.pszName || (row.pszAlias && arg == row.pszAlias))
            return &row;
    return nullptr;
}

}  // namespace

// Works from left to right, so for options holding a single value the last one counts. Channels
// and shellArgs only grow, so parsing twice into the same object mixes both command lines.
bool CTerminalOptions::Parse(const std::vector<std::string>& args, std::string& error)
{
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string value;
        bool hasValue = false;
        // Only arguments starting with "--" are split, and at the first '=' alone: "--record=a=b"
        // gives the value "a=b". "-y=1" stays whole, matches no row and lands in shellArgs.
        if (arg.rfind("--", 0) == 0) {
            size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                // Kept apart from the value itself, so that "--after-unit=" counts as an empty
                // value given and does not take the next argument.
                hasValue = true;
            }
        }
        const SOptionRow* row = FindOption(arg);
        if (!row) {
            // A lone "-" and anything starting with "--" must be known. Other arguments, including
            // single-dash ones such as "-p", pass through to shellArgs in their order.
            if (arg.rfind("--", 0) == 0 || arg == "-") {
                error = "unknown option " + arg;
                return false;
            }
            shellArgs.push_back(arg);
            continue;
        }
        if (row->bTakesValue && !hasValue) {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            // Stepping i here keeps the loop from reading the value as an argument of its own. The
            // next argument is taken as it stands, even when it begins with "--".
            value = args[++i];
        } else if (!row->bTakesValue && hasValue) {
            error = arg + " takes no value";
            return false;
        }
        if (!row->pfnApply(*this, value, error))
            return false;
    }
    return true;
}

std::string TerminalHelpText(const std::string& program)
{
    std::string text = "Usage: " + program + " [options]\n"
        "Upgrades the flash firmware of the power supply's master and slave channels.\n"
        "With a display the wizard opens its window; with --headless, or where no display\n"
        "exists (neither DISPLAY nor WAYLAND_DISPLAY set), the same pages run in the terminal.\n";
    // Walks the whole option table once per group, so rows of one group need not stand together in
    // kOptions.
    for (size_t group = 0; group < std::size(kGroups); ++group) {
        text += std::string("\n") + kGroups[group];
        for (const SOptionRow& row : kOptions) {
            if (row.nGroup != static_cast<int>(group))
                continue;
            std::string label = row.pszLabel;
            // Pads to 21 characters, or to one more than a longer label, so at least one space
            // always parts label and help text.
            label.resize(std::max(kLabelColumn, label.size() + 1), ' ');
            size_t pos = 0;
            const std::string help = row.pszHelp;
            // Prints one output line per '\n' piece, with the label on the first and blanks on the
            // rest. For "a\nb", pos 0 finds the newline at 1 and prints "a"; pos 2 finds none,
            // prints "b" and breaks.
            for (bool first = true; pos <= help.size(); first = false) {
                const size_t nl = help.find('\n', pos);
                const std::string line = help.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
                text += "  " + (first ? label : std::string(kLabelColumn, ' ')) + line + "\n";
                if (nl == std::string::npos)
                    break;
                pos = nl + 1;
            }
        }
    }
    text += "\nExit status:\n";
    for (const auto& row : kExitStatuses)
        text += Format("  %d  %s\n", static_cast<int>(row.eStatus), row.pszText);
    text += "\n"
        "VORLANE_SPEEDUP=N makes every pause and time-out N times shorter (demos and\n"
        "tests only; never for a real upgrade).\n";
    return text;
}

// Gathers the program version, the firmware versions carried and, where the resource can be read,
// the version table. Each source may be absent without failing the call.
std::string TerminalVersionText(const std::string& program)
{
    std::string version = CVersionBlock::Query(CVersionBlock::ProductVersionPath());
    if (version.empty())
        version = VORLANE_VERSION;
    const CVariant& v = Variant();
    // Null firmware names become empty strings, since neither std::string nor %s may be given a
    // null pointer.
    std::string master = v.pszMasterFirmware ? v.pszMasterFirmware : "";
    if (v.bFirmwareFromSpecialBuild) {
        std::string special = CVersionBlock::Query(CVersionBlock::SpecialBuildPath());
        // An empty special-build string keeps the variant's own master version instead of blanking
        // it.
        if (!special.empty())
            master = special;
    }
    std::string text = Format("%s %s\nMaster firmware carried: %s\nSlave firmware carried: %s\n", program.c_str(),
                              version.c_str(), master.c_str(), v.pszSlaveFirmware ? v.pszSlaveFirmware : "");
    // The version table the versions page compares the instrument with.
    if (const CResource* res = FindResource("INI", "FLASH")) {
        CIniFile2 table;
        CMemFile2 file;
        file.Attach(res->data, res->size);
        // The line is left out when the table cannot be read, so no invented numbers are shown.
        if (table.ReadFile(file))
            text += Format("Version table: master %.2f, slave %.2f\n",
                           table.GetValueF("KOLV", "KolvVersionNumber", 0),
                           table.GetValueF("VUSK", "VuskVersionNumber", 0));
    }
    return text;
}

// --gui is tested first and therefore wins even beside --headless, --lane or --progress jsonl. The
// display is asked about only when none of these switches has decided.
bool TerminalRunWanted(const CTerminalOptions& options)
{
    if (options.bGui)
        return false;
    return options.bHeadless || options.bProgressJsonl || options.bLane || !DisplayAvailable();
}
