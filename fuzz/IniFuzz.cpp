// INI text read from a file (CIniFile) and from memory (CIniFile2). Both
// readers must build a well-formed document (unique section names, unique
// value names per section, every value found again by its names, no line
// end inside a name or value), and the two must agree on text whose lines
// they split alike.
#include "FuzzCheck.h"
#include "foundation/IniFile2.h"
#include "foundation/MemFile2.h"

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct SDocument {
    std::vector<std::string> sections;
    std::vector<std::vector<std::pair<std::string, std::string>>> values;
    bool operator==(const SDocument&) const = default;
};

SDocument Take(CIniFile& ini, const char* forbidden)
{
    SDocument doc;
    ini.GetKeyNames(doc.sections);
    FUZZ_CHECK(static_cast<int>(doc.sections.size()) == ini.GetNumKeys());
    std::set<std::string> seen;
    for (const std::string& s : doc.sections) {
        FUZZ_CHECK(seen.insert(s).second);
        FUZZ_CHECK(s.find_first_of(forbidden) == std::string::npos);
        std::vector<std::string> names;
        ini.GetValueNames(s, names);
        FUZZ_CHECK(static_cast<int>(names.size()) == ini.GetNumValues(s));
        std::set<std::string> seenNames;
        doc.values.emplace_back();
        for (const std::string& n : names) {
            FUZZ_CHECK(seenNames.insert(n).second);
            FUZZ_CHECK(n.find('=') == std::string::npos);  // the first "=" splits
            FUZZ_CHECK(n.find_first_of(forbidden) == std::string::npos);
            // Found: two different defaults give the same text.
            const std::string v = ini.GetValue(s, n, "a");
            FUZZ_CHECK(ini.GetValue(s, n, "b") == v);
            FUZZ_CHECK(v.find_first_of(forbidden) == std::string::npos);
            FUZZ_CHECK(v.empty() || v.back() != ';');
            doc.values.back().emplace_back(n, v);
        }
    }
    return doc;
}

std::string TempPath()
{
    static const std::string path = "/dev/shm/vorlane-fuzz-ini-" + std::to_string(getpid()) + ".ini";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    CIniFile2 memory;
    CMemFile2 mem;
    mem.Attach(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    FUZZ_CHECK(memory.ReadFile(mem));
    mem.Detach();
    const SDocument fromMemory = Take(memory, std::string("\r\0", 2).c_str());

    CIniFile file(TempPath());
    {
        FILE* f = std::fopen(TempPath().c_str(), "wb");
        FUZZ_CHECK(f);
        FUZZ_CHECK(std::fwrite(text.data(), 1, text.size(), f) == text.size());
        std::fclose(f);
    }
    FUZZ_CHECK(file.ReadFile());
    const SDocument fromFile = Take(file, "\n");

    // Text without CR or NUL splits at LF in a file; the same text with CR
    // for LF splits alike in memory.
    if (text.find_first_of(std::string("\r\0", 2)) == std::string::npos) {
        std::string crText = text;
        for (char& c : crText)
            if (c == '\n')
                c = '\r';
        CIniFile2 other;
        CMemFile2 m2;
        m2.Attach(reinterpret_cast<const unsigned char*>(crText.data()), crText.size());
        other.ReadFile(m2);
        m2.Detach();
        FUZZ_CHECK(Take(other, std::string("\r\0", 2).c_str()) == fromFile);
    }

    // Writing keeps every section that holds a value, in order.
    const bool any = [&] {
        for (const auto& v : fromFile.values)
            if (!v.empty())
                return true;
        return false;
    }();
    FUZZ_CHECK(file.WriteFile() == any);
    CIniFile again(TempPath());
    FUZZ_CHECK(again.ReadFile() || !any);
    std::vector<std::string> names;
    again.GetKeyNames(names);
    size_t next = 0;
    for (size_t k = 0; k < fromFile.sections.size(); ++k) {
        if (fromFile.values[k].empty())
            continue;
        const std::string& s = fromFile.sections[k];
        while (next < names.size() && names[next] != s)
            ++next;
        FUZZ_CHECK(next < names.size());  // present and in document order
    }
    return 0;
}
