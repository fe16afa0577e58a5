// vorlane-records: the history of wizard runs, listed, shown, exported.
#include <cstdio>
#include <string>
#include <vector>

#include <algorithm>
#include <iterator>

#include <nlohmann/json.hpp>

#include "foundation/RunRecordStore.h"
#include "platform/FileSystem.h"
#include "tools/records/RecordQuery.h"

#ifndef VORLANE_VERSION
// Fallback that lets --version compile when the build defines no version of its own.
#define VORLANE_VERSION "0.0.0.0"
#endif

namespace {

using json = nlohmann::ordered_json;

// Each name serves as the accepted --program value, the key to the log folder and the stem of the
// history's file name. A row holds 11 characters and the terminator, so a longer name needs a
// wider array.
const char kPrograms[][12] = {"VorlaneFyx", "VorlaneQor"};

const char kUsage[] =
    "Usage: vorlane-records [--history FILE | --program NAME] COMMAND [filters]\n"
    "The records of wizard runs, from the history each wizard keeps beside its log.\n"
    "\n"
    "Commands:\n"
    "  list              the runs, oldest first, one line each\n"
    "  show RUN_ID       one run's whole record (JSON); the start of an id will do\n"
    "  csv               the runs as CSV (RFC 4180), every column\n"
    "\n"
    "Filters (list and csv):\n"
    "  --serial S        the instrument's serial number\n"
    "  --model M         the instrument's model\n"
    "  --result R        the outcome: upgraded, nothing-asked, not-upgraded, failed,\n"
    "                    no-answer, link-lost, verify-failed, cancelled, interrupted\n"
    "  --since DATE      started on or after DATE (UTC, 2026-12-31 or 2026-12-31T17:05)\n"
    "  --until DATE      started on or before DATE (the same forms)\n"
    "\n"
    "Where:\n"
    "  --history FILE    this history file\n"
    "  --program NAME    VorlaneFyx or VorlaneQor (default: both)\n"
    "\n"
    "Exit status: 0 done (also when no run matches), 1 no history could be read or\n"
    "no such run, 2 usage error.\n";

// Returns the usage-error status so that callers can report and leave main in one statement.
int Usage(const std::string& error)
{
    std::fprintf(stderr, "vorlane-records: %s\nTry 'vorlane-records --help'.\n", error.c_str());
    return 2;
}

}  // namespace

// Runs in fixed stages: parse the arguments, check them, choose the history files, read and merge
// them, sort by start time, then hand the records to CRecordQuery for the command. Arguments are
// checked in full before any file is touched, so a usage error (2) never depends on what is on
// disk. Results go to stdout and diagnostics to stderr, which keeps redirected CSV free of
// messages.
int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string command, runId, historyFile, program;
    SRecordFilter filter;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--version") {
            std::printf("vorlane-records %s\n", VORLANE_VERSION);
            return 0;
        }
        // Maps an option to the string it fills; null means the argument is no option with a
        // value. Repeating an option overwrites the earlier value.
        std::string* value = a == "--serial"    ? &filter.strSerial
                             : a == "--model"   ? &filter.strModel
                             : a == "--result"  ? &filter.strResult
                             : a == "--since"   ? &filter.strSince
                             : a == "--until"   ? &filter.strUntil
                             : a == "--history" ? &historyFile
                             : a == "--program" ? &program
                                                : nullptr;
        if (value) {
            // An empty value is refused because an empty string means "not given" in the filter
            // and in the checks below.
            if (i + 1 >= args.size() || args[i + 1].empty())
                return Usage(a + " needs a value");
            *value = args[++i];
            continue;
        }
        // Option values were consumed above, so "--serial -5" is accepted, while a command or run
        // id cannot begin with a dash.
        if (a.rfind("-", 0) == 0)
            return Usage("unknown option " + a);
        // The first bare word is the command; a second is taken only as the run id of show, so
        // "list abc" ends as a usage error.
        if (command.empty())
            command = a;
        else if (command == "show" && runId.empty())
            runId = a;
        else
            return Usage("unexpected " + a);
    }
    if (command != "list" && command != "show" && command != "csv")
        return Usage(command.empty() ? "no command given" : "unknown command " + command);
    if (command == "show" && runId.empty())
        return Usage("show needs a run id");
    // CRecordQuery compares these as text without checking them, so a malformed date has to be
    // stopped here.
    for (const std::string* date : {&filter.strSince, &filter.strUntil})
        if (!date->empty() && !CRecordQuery::IsTimePrefix(*date))
            return Usage("\"" + *date + "\" is no date such as 2026-12-31 or 2026-12-31T17:05");
    if (!program.empty() && program != kPrograms[0] && program != kPrograms[1])
        return Usage("--program takes VorlaneFyx or VorlaneQor");

    // A named history file replaces the per-program ones. Otherwise the program check above
    // guarantees at least one match, so files is never empty and files.front() below is valid.
    std::vector<std::string> files;
    if (!historyFile.empty())
        files.push_back(historyFile);
    else
        for (const char* p : kPrograms)
            if (program.empty() || program == p)
                files.push_back(JoinPath(LogFolderFor(p), std::string(p) + "_History.jsonl"));

    std::vector<json> records;
    int read = 0;
    for (const std::string& file : files) {
        // With both programs searched by default, one without a history is normal and passes
        // without a message.
        if (!PathExists(file))
            continue;
        size_t skipped = 0;
        std::string error;
        std::vector<json> more = CRunRecordStore::ReadHistory(file, &skipped, &error);
        if (!error.empty()) {
            std::fprintf(stderr, "vorlane-records: %s\n", error.c_str());
            continue;
        }
        // Counts the files that were read, not their records: a history without records still
        // leads to exit status 0.
        ++read;
        if (skipped)
            std::fprintf(stderr, "vorlane-records: %s: %zu line(s) that are no record passed over\n", file.c_str(),
                         skipped);
        records.insert(records.end(), more.begin(), more.end());
    }
    if (!read) {
        std::fprintf(stderr, "vorlane-records: no history found (looked for %s)\n", files.front().c_str());
        return 1;
    }
    // Both programs' runs in the order they started.
    std::stable_sort(records.begin(), records.end(), [](const json& a, const json& b) {
        // Records without a start time compare as empty and come first. Equal times keep the order
        // of reading, VorlaneFyx before VorlaneQor when both are searched.
        return a.value("started_at", std::string()) < b.value("started_at", std::string());
    });
    // Sorting has to be finished by now: records is moved from here, and the pointers used below
    // refer to the query's own vector.
    CRecordQuery query(std::move(records));
    if (command == "show") {
        std::string error;
        const json* r = query.Find(runId, error);
        if (!r) {
            std::fprintf(stderr, "vorlane-records: %s\n", error.c_str());
            return 1;
        }
        // The replace handler substitutes invalid UTF-8 in a record; the default handler would
        // throw and the run could not be shown.
        std::printf("%s\n", r->dump(2, ' ', false, json::error_handler_t::replace).c_str());
        return 0;
    }
    std::vector<const json*> runs = query.Matching(filter);
    const std::string text = command == "csv" ? CRecordQuery::Csv(runs) : CRecordQuery::Table(runs);
    // Written by length, so a percent sign in a record is plain text and not a format.
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}
