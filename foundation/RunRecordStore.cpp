/*
 * Carries a run's record from a locked mark file to its lasting places, a document of its own and
 * a line in the shared history. Begin takes the mark, Update rewrites it, and Finish writes
 * document and history before it removes the mark. RecoverInterrupted does the same closing work
 * for marks whose lock is free, so the lock is what tells a live run from a dead one. Marks,
 * documents and history share the application's name as prefix, which lets several programs use
 * one folder.
 */
#include "foundation/RunRecordStore.h"

#include <nlohmann/json.hpp>

#include "foundation/UtcTime.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/LockedFile.h"
#include "platform/SecureRandom.h"

namespace {

// MarkPath builds names with this ending and RecoverInterrupted finds them by it; marks left under
// a different ending would not be picked up.
constexpr const char* kMarkSuffix = ".running";
constexpr const char* kDocumentSuffix = ".json";

std::string Dump(const nlohmann::ordered_json& record)
{
    // Invalid UTF-8 (an instrument's noise) is replaced, never a throw.
    return record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

CRunRecordStore::CRunRecordStore(std::string folder, std::string application)
    : m_strFolder(std::move(folder)), m_strApplication(std::move(application))
{
}

CRunRecordStore::~CRunRecordStore() = default;

std::string CRunRecordStore::Prepare() { return PreparePrivateFolder(m_strFolder); }

std::string CRunRecordStore::DocumentName(const std::string& runId) const
{
    return m_strApplication + "_Run_" + runId + kDocumentSuffix;
}

std::string CRunRecordStore::DocumentPath(const std::string& runId) const
{
    return JoinPath(m_strFolder, DocumentName(runId));
}

std::string CRunRecordStore::MarkPath(const std::string& runId) const
{
    return JoinPath(m_strFolder, m_strApplication + "_Run_" + runId + kMarkSuffix);
}

std::string CRunRecordStore::HistoryPath() const
{
    return JoinPath(m_strFolder, m_strApplication + "_History.jsonl");
}

bool CRunRecordStore::Begin(const nlohmann::ordered_json& record, std::string& error)
{
    // Set before anything can fail, so RecoverInterrupted passes over this run's mark even when
    // Begin returns false.
    m_strRunId = record.value("run_id", std::string());
    auto mark = std::make_unique<CLockedFile>();
    const std::string path = MarkPath(m_strRunId);
    if (int code = mark->Open(path); code != 0) {
        error = path + ": " + CLockedFile::ErrorText(code);
        return false;
    }
    // The lock comes before the rewrite, so a mark held by a running program is not overwritten.
    if (!mark->TryLock() || !mark->Rewrite(Dump(record) + "\n")) {
        error = path + ": cannot be written";
        return false;
    }
    // The open file is kept as a member because its lock has to last as long as the run.
    m_pMark = std::move(mark);
    return true;
}

bool CRunRecordStore::Update(const nlohmann::ordered_json& record)
{
    // False before a successful Begin and again after a successful Finish, when there is no mark
    // to write to.
    return m_pMark && m_pMark->Rewrite(Dump(record) + "\n");
}

bool CRunRecordStore::Finish(const nlohmann::ordered_json& record, std::string& path, std::string& error)
{
    const std::string runId = record.value("run_id", std::string());
    path = DocumentPath(runId);
    bool ok = WriteDocument(m_strFolder, DocumentName(runId), record, error);
    std::string historyError;
    // Tried even when the document failed, so the run can still reach the history; `error` then
    // keeps the document's failure, the first one.
    if (!AppendHistory(HistoryPath(), Dump(record), historyError)) {
        if (ok)
            error = historyError;
        ok = false;
    }
    // The mark goes only once the run is on record: a failed write leaves
    // it for the next start to finish.
    if (ok && m_pMark) {
        // Removed while the lock is still held: released first, the mark could be taken by another
        // start and recorded as interrupted.
        RemoveFile(MarkPath(m_strRunId));
        m_pMark.reset();
    }
    return ok;
}

void CRunRecordStore::MarkInterrupted(nlohmann::ordered_json& record)
{
    // A missing "result" is created here as null and, like anything else that is not an object,
    // replaced; an existing object keeps its other fields.
    nlohmann::ordered_json& result = record["result"];
    if (!result.is_object())
        result = nlohmann::ordered_json::object();
    result["outcome"] = "interrupted";
    result["text"] = "The run ended without finishing: the program was stopped or crashed; this record was written "
                     "at the next start.";
    result["exit_code"] = nullptr;
    // `result` must not be used after this: ordered_json stores its members in a vector, and
    // adding a key may move them.
    record["recorded_at"] = UtcNowText();
}

std::vector<nlohmann::ordered_json> CRunRecordStore::RecoverInterrupted()
{
    std::vector<nlohmann::ordered_json> recovered;
    const std::string prefix = m_strApplication + "_Run_";
    for (const std::string& name : FolderEntries(m_strFolder)) {
        // The length test comes first so the subtractions cannot wrap and the id is not empty.
        // With the application "App", prefix and suffix take 8 characters each, so
        // "App_Run_7.running" with its 17 leaves the id "7".
        if (name.size() <= prefix.size() + std::string(kMarkSuffix).size() || name.rfind(prefix, 0) != 0 ||
            name.compare(name.size() - std::string(kMarkSuffix).size(), std::string::npos, kMarkSuffix) != 0)
            continue;
        const std::string runId =
            name.substr(prefix.size(), name.size() - prefix.size() - std::string(kMarkSuffix).size());
        if (runId == m_strRunId)
            continue;
        const std::string path = JoinPath(m_strFolder, name);
        CLockedFile mark;
        if (mark.Open(path, false) != 0 || !mark.TryLock())
            continue;  // its run still goes on (or the mark is not ours)
        std::string text;
        mark.ReadAll(text);
        // With exceptions turned off, bad text gives a discarded value, which is not an object and
        // so ends in the branch below.
        nlohmann::ordered_json record = nlohmann::ordered_json::parse(text, nullptr, false);
        if (!record.is_object()) {
            // Torn while it was rewritten: what is known is the run's id.
            record = nlohmann::ordered_json::object();
        }
        // The id from the file name wins over the one in the text, so the document's name and its
        // content agree.
        record["run_id"] = runId;
        MarkInterrupted(record);
        std::string error, docPath;
        if (!WriteDocument(m_strFolder, DocumentName(runId), record, error) ||
            !AppendHistory(HistoryPath(), Dump(record), error))
            continue;  // tried again at the next start
        mark.Close();
        RemoveFile(path);
        recovered.push_back(std::move(record));
    }
    return recovered;
}

bool CRunRecordStore::AppendHistory(const std::string& path, const std::string& line, std::string& error)
{
    CLockedFile file;
    if (int code = file.Open(path); code != 0) {
        error = path + ": " + CLockedFile::ErrorText(code);
        return false;
    }
    if (!file.Lock()) {
        error = path + ": cannot be locked";
        return false;
    }
    // A writer killed mid-line left a fragment: it goes, so that every line
    // stays one whole record. Only the tail is read (the history grows).
    uint64_t size = 0;
    std::string tail;
    // The last byte alone shows whether the file ends in a whole line; an empty file needs no
    // repair.
    if (!file.Size(size) || (size > 0 && !file.ReadAt(size - 1, 1, tail))) {
        error = path + ": cannot be read";
        return false;
    }
    if (size > 0 && tail != "\n") {
        uint64_t keep = 0;  // bytes up to and with the last line break
        constexpr uint64_t kChunk = 4096;
        // Searches backwards in chunks. With 10000 bytes and the last line break at 5000, the
        // chunk from 5904 has none; the one from 1808 finds it at 3192, so keep = 1808 + 3192 + 1
        // = 5001. Without any line break keep stays 0 and the whole file is cut.
        for (uint64_t end = size; end > 0 && keep == 0;) {
            const uint64_t begin = end > kChunk ? end - kChunk : 0;
            std::string chunk;
            if (!file.ReadAt(begin, static_cast<size_t>(end - begin), chunk)) {
                error = path + ": cannot be read";
                return false;
            }
            const size_t nl = chunk.find_last_of('\n');
            if (nl != std::string::npos)
                keep = begin + nl + 1;
            end = begin;
        }
        if (!file.Truncate(keep)) {
            error = path + ": a torn last line cannot be cut away";
            return false;
        }
    }
    // Text and line break go out together, the break last, so a write cut short shows up as a
    // missing final line break.
    if (!file.Append(line + "\n")) {
        error = path + ": cannot be written";
        return false;
    }
    return true;
}

std::vector<nlohmann::ordered_json> CRunRecordStore::ReadHistory(const std::string& path, size_t* skipped, std::string* error)
{
    std::vector<nlohmann::ordered_json> records;
    if (skipped)
        *skipped = 0;
    CLockedFile file;
    if (int code = file.Open(path, false); code != 0) {
        if (error)
            *error = path + ": " + CLockedFile::ErrorText(code);
        return records;
    }
    // A writer's turn is short; reading under the lock sees whole lines.
    file.Lock();
    std::string text;
    file.ReadAll(text);
    file.Unlock();
    // Parsing starts after the unlock, so writers wait for the read alone.
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) {
            if (skipped)
                ++*skipped;  // a torn tail: the next writer cuts it away
            break;
        }
        std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        nlohmann::ordered_json record = nlohmann::ordered_json::parse(line, nullptr, false);
        // Valid JSON that is not an object, such as 42, counts as skipped too; blank lines do not.
        if (record.is_object())
            records.push_back(std::move(record));
        else if (skipped)
            ++*skipped;
    }
    return records;
}

std::string CRunRecordStore::PrepareDropFolder(const std::string& dir)
{
    if (dir.empty())
        return "no folder given";
    return PreparePrivateFolder(dir);
}

bool CRunRecordStore::WriteDocument(const std::string& dir, const std::string& name, const nlohmann::ordered_json& record,
                                    std::string& error)
{
    std::string text = record.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    return WriteFileAtomically(JoinPath(dir, name), text, error);
}

std::string CRunRecordStore::NewRunId()
{
    unsigned char random[4] = {};
    FillSecureRandom(random, sizeof random);
    // The time counts whole seconds, so the eight random hex digits keep apart runs begun in the
    // same second. With the time in front, ids sort by start.
    return UtcCompactText(UtcNow()) +
           Format("-%02x%02x%02x%02x", random[0], random[1], random[2], random[3]);
}
