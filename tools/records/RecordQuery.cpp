/*
 * Selects run records from a history and renders them as text. Matching and Find hand back
 * pointers into m_records, so their results hold only while the query object lives. Table and Csv
 * take such pointers and draw their cells through kColumns, whose functions turn a JSON record
 * into strings by way of Str and Channels. A path that Str cannot find reads as an empty string,
 * which filters and renderings alike treat as ordinary text.
 */
#include "tools/records/RecordQuery.h"

#include <algorithm>
#include <iterator>

#include <nlohmann/json.hpp>

#include "platform/Format.h"

using json = nlohmann::ordered_json;

namespace {

// The path is tested before at(), which would throw on a missing one, so missing and null both
// read as empty. Strings lose their JSON quotes, floats get two decimals (1.5 gives "1.50"), and
// integers, booleans or nested values come out as compact JSON.
std::string Str(const json& record, const json::json_pointer& at)
{
    if (!record.contains(at))
        return std::string();
    const json& v = record.at(at);
    if (v.is_string())
        return v.get<std::string>();
    if (v.is_null())
        return std::string();
    if (v.is_number_float())
        return Format("%.2f", v.get<double>());
    return v.dump();
}

// Joins the channels with single blanks, so [1,3] becomes "1 3"; when "asked" is absent or no
// object the cell is empty.
std::string Channels(const json& record)
{
    std::string out;
    if (record.contains("asked") && record["asked"].is_object())
        for (const json& c : record["asked"]["channels"])
            out += (out.empty() ? "" : " ") + c.dump();
    return out;
}

struct SColumn {
    const char* pszTitle;
    std::string (*pfnValue)(const json&);
};

// The order here is the CSV's column order, and Table picks its columns by position, so inserting
// or moving a row means changing the indices there too.
const SColumn kColumns[] = {
    {"run_id", [](const json& r) { return Str(r, json::json_pointer("/run_id")); }},
    {"started_at", [](const json& r) { return Str(r, json::json_pointer("/started_at")); }},
    {"program", [](const json& r) { return Str(r, json::json_pointer("/program/name")); }},
    {"model", [](const json& r) { return Str(r, json::json_pointer("/instrument/model")); }},
    {"serial", [](const json& r) { return Str(r, json::json_pointer("/instrument/serial")); }},
    {"outcome", [](const json& r) { return Str(r, json::json_pointer("/result/outcome")); }},
    {"exit_code", [](const json& r) { return Str(r, json::json_pointer("/result/exit_code")); }},
    {"master_before", [](const json& r) { return Str(r, json::json_pointer("/instrument/master_before")); }},
    {"master_after", [](const json& r) { return Str(r, json::json_pointer("/instrument/master_after")); }},
    {"channels", [](const json& r) { return Channels(r); }},
    {"port", [](const json& r) {
         if (r.contains("port") && r["port"].is_object() && r["port"].value("simulated", false))
             return std::string("simulated");
         return Str(r, json::json_pointer("/port/com"));
     }},
    {"failed_step", [](const json& r) { return Str(r, json::json_pointer("/result/failed_step")); }},
    {"cause", [](const json& r) { return Str(r, json::json_pointer("/result/cause")); }},
};

// Quotes a field only when it holds a comma, a quote or a line break; inner quotes are doubled, so
// a"b becomes "a""b".
std::string CsvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string out = "\"";
    for (char c : text)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

}  // namespace

CRecordQuery::CRecordQuery(std::vector<json> records) : m_records(std::move(records)) {}

bool CRecordQuery::IsTimePrefix(const std::string& text)
{
    // A 'd' stands for a digit, other characters for themselves. sizeof counts the terminator,
    // hence the minus one: the limit is 19 characters, which also keeps kShape[i] in range below
    // and refuses a trailing Z.
    static const char kShape[] = "dddd-dd-ddTdd:dd:dd";
    if (text.size() < 4 || text.size() > sizeof kShape - 1)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (kShape[i] == 'd' ? !digit : text[i] != kShape[i])
            return false;
    }
    // A prefix ends after a whole field, never inside one.
    return text.size() == 4 || text.size() == 7 || text.size() == 10 || text.size() == 13 || text.size() == 16 ||
           text.size() == 19;
}

// Criteria left empty match everything; the others must all hold. Start times are cut to the
// filter's length, so until "2026-12" keeps "2026-12-31T17:05:00", whose first seven characters
// are equal. A record without a start time fails any since but passes any until, because empty
// text sorts first.
std::vector<const json*> CRecordQuery::Matching(const SRecordFilter& f) const
{
    std::vector<const json*> out;
    for (const json& r : m_records) {
        const std::string started = Str(r, json::json_pointer("/started_at"));
        if (!f.strSerial.empty() && Str(r, json::json_pointer("/instrument/serial")) != f.strSerial)
            continue;
        if (!f.strModel.empty() && Str(r, json::json_pointer("/instrument/model")) != f.strModel)
            continue;
        if (!f.strResult.empty() && Str(r, json::json_pointer("/result/outcome")) != f.strResult)
            continue;
        // ISO 8601 in UTC sorts as text: compare the prefix the filter names.
        if (!f.strSince.empty() && started.substr(0, f.strSince.size()) < f.strSince)
            continue;
        if (!f.strUntil.empty() && started.substr(0, f.strUntil.size()) > f.strUntil)
            continue;
        out.push_back(&r);
    }
    return out;
}

// An exact id wins at once, even where longer ids begin with it. Otherwise the whole history is
// scanned to count prefix matches, and a single one is accepted; error is written only when null
// is returned.
const json* CRecordQuery::Find(const std::string& id, std::string& error) const
{
    const json* found = nullptr;
    int n = 0;
    for (const json& r : m_records) {
        const std::string runId = Str(r, json::json_pointer("/run_id"));
        if (runId == id)
            return &r;
        if (!id.empty() && runId.compare(0, id.size(), id) == 0) {
            found = &r;
            ++n;
        }
    }
    if (n == 1)
        return found;
    error = n == 0 ? "no run " + id + " in the history" : Format("%d runs begin with %s: give more of the id", n,
                                                                 id.c_str());
    return nullptr;
}

// The numbers in shown are positions in kColumns: run_id, program, model, serial, outcome,
// exit_code and channels. Widths count bytes and start from the titles, so an empty list still
// yields a header line.
std::string CRecordQuery::Table(const std::vector<const json*>& runs)
{
    // The columns a person scans; the CSV has them all.
    const size_t shown[] = {0, 2, 3, 4, 5, 6, 9};
    std::vector<size_t> widths;
    for (size_t c : shown) {
        size_t w = std::string(kColumns[c].pszTitle).size();
        for (const json* r : runs)
            w = std::max(w, kColumns[c].pfnValue(*r).size());
        widths.push_back(w);
    }
    auto row = [&](auto cell) {
        std::string line;
        for (size_t i = 0; i < std::size(shown); ++i) {
            std::string text = cell(shown[i]);
            if (i + 1 < std::size(shown))
                text.resize(widths[i] + 2, ' ');
            line += text;
        }
        // Empty cells at the end of a row would leave the padding of earlier columns behind.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        return line + "\n";
    };
    std::string out = row([](size_t c) { return std::string(kColumns[c].pszTitle); });
    for (const json* r : runs)
        out += row([r](size_t c) { return kColumns[c].pfnValue(*r); });
    return out;
}

std::string CRecordQuery::Csv(const std::vector<const json*>& runs)
{
    std::string out;
    for (size_t c = 0; c < std::size(kColumns); ++c)
        out += (c ? "," : "") + std::string(kColumns[c].pszTitle);
    out += "\r\n";
    for (const json* r : runs) {
        for (size_t c = 0; c < std::size(kColumns); ++c)
            out += (c ? "," : "") + CsvField(kColumns[c].pfnValue(*r));
        out += "\r\n";
    }
    return out;
}
