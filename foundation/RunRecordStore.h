#pragma once
// Where the records of wizard runs are kept: one JSON document per run and
// one line per run in a history file (JSON Lines), both in the user's
// private folder beside the log; optionally a copy of each document in a
// drop folder that another program collects.
//
// A run in progress holds a mark file (<app>_Run_<id>.running) with the
// record so far, locked while the program lives. A start that finds a mark
// nobody holds knows its run never finished: it writes that run's document
// and history line with the outcome "interrupted" and removes the mark.
//
// The history is appended under an exclusive lock, one whole line per
// write; a line torn by a crash in the middle of a write is cut away before
// the next one goes on, so the file holds only whole lines.
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

class CLockedFile;

class CRunRecordStore {
public:
    // `folder`: the private folder; `application`: the program's name, the
    // files' prefix.
    CRunRecordStore(std::string folder, std::string application);
    ~CRunRecordStore();

    // Makes the folder (0700) where missing; why it cannot be used (another
    // user's, writable by others, not there), empty when it can.
    std::string Prepare();

    // The run has begun: its mark holds `record` (which needs "run_id").
    bool Begin(const nlohmann::ordered_json& record, std::string& error);
    // The record so far, into the mark (what an interrupted run leaves).
    bool Update(const nlohmann::ordered_json& record);
    // The run's end: its document (atomic), its history line, the mark
    // removed. The document's path in `path`.
    bool Finish(const nlohmann::ordered_json& record, std::string& path, std::string& error);

    // Runs of this program whose mark nobody holds: each is finished as
    // "interrupted". Their documents, for a drop folder.
    std::vector<nlohmann::ordered_json> RecoverInterrupted();

    const std::string& Folder() const { return m_strFolder; }
    std::string DocumentPath(const std::string& runId) const;
    std::string MarkPath(const std::string& runId) const;
    std::string HistoryPath() const;
    std::string DocumentName(const std::string& runId) const;

    // `line` (one JSON text, no line break) appended to the history at
    // `path` under its lock.
    static bool AppendHistory(const std::string& path, const std::string& line, std::string& error);
    // The history's records, oldest first; lines that do not parse (none
    // should) are counted in `skipped`.
    static std::vector<nlohmann::ordered_json> ReadHistory(const std::string& path, size_t* skipped = nullptr,
                                                   std::string* error = nullptr);
    // A drop folder: made 0700 where missing; why it cannot be used, empty
    // when it can.
    static std::string PrepareDropFolder(const std::string& dir);
    // `record` as document `name` into `dir`, atomically.
    static bool WriteDocument(const std::string& dir, const std::string& name, const nlohmann::ordered_json& record,
                              std::string& error);
    // What a mark's record becomes when its run never finished.
    static void MarkInterrupted(nlohmann::ordered_json& record);

    // A fresh run id: UTC time and a random part ("20261231T172213Z-3f9a0c1e").
    static std::string NewRunId();

private:
    std::string m_strFolder;
    std::string m_strApplication;
    std::string m_strRunId;
    std::unique_ptr<CLockedFile> m_pMark;
};
