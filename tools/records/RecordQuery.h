#pragma once
// What vorlane-records asks of a history: runs that match a filter, one run
// by its id, and the runs as a table (text or CSV).
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

struct SRecordFilter {
    std::string strSerial;  // the instrument's serial number, exactly
    std::string strModel;   // the model, exactly
    std::string strResult;  // the outcome ("upgraded", "failed", ...)
    std::string strSince;   // a UTC date or time prefix, "2026-12-31": runs started then or later
    std::string strUntil;   // the same: runs started then or earlier
};

class CRecordQuery {
public:
    explicit CRecordQuery(std::vector<nlohmann::ordered_json> records);

    std::vector<const nlohmann::ordered_json*> Matching(const SRecordFilter& filter) const;
    // The run whose id is `id` or begins with it; null when none or several.
    const nlohmann::ordered_json* Find(const std::string& id, std::string& error) const;

    // One line per run under a header; CSV quotes as RFC 4180 does.
    static std::string Table(const std::vector<const nlohmann::ordered_json*>& runs);
    static std::string Csv(const std::vector<const nlohmann::ordered_json*>& runs);

    // A date or time prefix ("2026", "2026-12-31", "2026-12-31T17:05"): false
    // for anything else.
    static bool IsTimePrefix(const std::string& text);

private:
    std::vector<nlohmann::ordered_json> m_records;
};
