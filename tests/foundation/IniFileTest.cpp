/*
 * Checks how INI text is parsed, looked up, changed and written back. ReadText feeds exact bytes
 * from memory into a CIniFile2, while the disk tests use CIniFile and a temporary folder. Dump
 * flattens a document into one list, so a single comparison covers sections, names, values and
 * their order; Slurp returns a file's raw bytes, so written line ends can be checked too.
 */
#include "foundation/IniFile2.h"
#include "tests/support/DecimalCommaLocale.h"
#include "tests/support/TestTempDir.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Every entry of a document in order, as "section|name|value".
std::vector<std::string> Dump(CIniFile& ini)
{
    // A section without values leaves no trace in this list; tests that care about one ask
    // GetNumValues or GetNumKeys.
    std::vector<std::string> out, keys, names;
    ini.GetKeyNames(keys);
    for (const std::string& k : keys) {
        ini.GetValueNames(k, names);
        for (const std::string& n : names)
            out.push_back(k + "|" + n + "|" + ini.GetValue(k, n));
    }
    return out;
}

void ReadText(CIniFile2& ini, const std::string& text)
{
    CMemFile2 file;
    file.Attach(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    EXPECT_TRUE(ini.ReadFile(file));
    // The bytes belong to the caller's string, so the file lets go of them before it is destroyed.
    file.Detach();
}

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(IniFile, ParsingRules)
{
    // Each line is trimmed as a whole and then split, so " x = 1" becomes "x = 1" and gives the
    // name "x " and the value " 1". With LF not ending a line, "[S]\na=1\nb=2" is one line, split
    // at its first "=". A line without "=" is kept under an empty name.
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> entries;
    } cases[] = {
        {"names and values are not trimmed around '='", "[A]\r x = 1\rx=2\r",
         {"A|x | 1", "A|x|2"}},
        {"trailing semicolons go", "KEY=VALUE;;", {"|KEY|VALUE"}},
        {"split at the first '='", "a=b=c", {"|a|b=c"}},
        {"values before any header belong to the empty section", "v=1\r\n[S]\r\nw=2",
         {"|v|1", "S|w|2"}},
        {"LF alone does not end a line", "[S]\na=1\nb=2", {"|[S]\na|1\nb=2"}},
        {"brackets are stripped, blanks inside stay", "[[ B ]]]\rk=v", {" B |k|v"}},
        {"a line without '=' loses its first character", "// the config file as of 02/13/96:",
         {"||/ the config file as of 02/13/96:"}},
        {"a repeated header continues its section, a repeated name overwrites",
         "[A]\ra=1\r[B]\rb=2\r[A]\rc=3\ra=4", {"A|a|4", "A|c|3", "B|b|2"}},
        {"blank and semicolon-only lines are skipped", "  \t \r;;;\r\n\rx=1", {"|x|1"}},
        {"names are case-sensitive", "[s]\rX=1\rx=2\r[S]\rx=3", {"s|X|1", "s|x|2", "S|x|3"}},
        {"empty brackets name the empty section", "a=1\r[]\rb=2", {"|a|1", "|b|2"}},
        {"surrounding white space goes, inner stays", "\t [K] \r\n  n = v \t\r\n", {"K|n | v"}},
    };
    for (const Case& c : cases) {
        CIniFile2 ini;
        ReadText(ini, c.text);
        EXPECT_EQ(Dump(ini), c.entries) << c.name;
    }
}

TEST(IniFile, ReadingMergesIntoTheDocumentAndResetEmptiesIt)
{
    CIniFile2 ini("/some/path.ini");
    ReadText(ini, "[A]\ra=1\r");
    ReadText(ini, "[B]\rb=2\r[A]\ra=3\r");
    // The overwritten a keeps its place ahead of B; reading adds to the document instead of
    // starting a new one.
    EXPECT_EQ(Dump(ini), (std::vector<std::string>{"A|a|3", "B|b|2"}));
    // This failed lookup sets the error text, so the check below shows that Reset keeps it, along
    // with the path.
    ini.GetValue("none", "x");
    ini.Reset();
    EXPECT_EQ(ini.GetNumKeys(), 0);
    EXPECT_EQ(ini.GetPath(), "/some/path.ini");
    EXPECT_EQ(ini.GetLastError(), "Unable to locate specified key.");
}

TEST(IniFile, ReadFileFromDisk)
{
    CTestTempDir dir;
    {
        std::ofstream out(dir / "a.ini", std::ios::binary);
        // The last section ends its lines with LF alone. Read from disk they still count as lines,
        // unlike in the memory reads above.
        out << "[Versions]\r\nMaster=2.40\r\nSlave=1.12\r\n\r\n[Other]\nx=1\n";
    }
    CIniFile ini(dir / "a.ini");
    ASSERT_TRUE(ini.ReadFile());
    EXPECT_EQ(Dump(ini), (std::vector<std::string>{"Versions|Master|2.40", "Versions|Slave|1.12",
                                                    "Other|x|1"}));

    // A missing file: false, nothing changes, no error text.
    CIniFile missing(dir / "none.ini");
    EXPECT_FALSE(missing.ReadFile());
    EXPECT_EQ(missing.GetLastError(), "");

    // Something that exists but cannot be read as a file.
    CIniFile folder(dir / "");
    // Set beforehand to show that a failed read leaves the document as it was.
    folder.SetValue("K", "n", "v");
    EXPECT_FALSE(folder.ReadFile());
    EXPECT_EQ(folder.GetLastError(), "Unable to open ini file.");
    EXPECT_EQ(Dump(folder), (std::vector<std::string>{"K|n|v"}));
}

TEST(IniFile, LookupsAndTheErrorText)
{
    CIniFile2 empty;
    // The default comes back and the error text is set all the same.
    EXPECT_EQ(empty.GetValue("Any", "x", "dflt"), "dflt");
    EXPECT_EQ(empty.GetLastError(), "Unable to locate specified key.");
    // -1 means there is no such section; a section that exists without values gives 0.
    EXPECT_EQ(empty.GetNumValues("Any"), -1);

    CIniFile2 ini;
    ReadText(ini, "[S]\ra=1\r");
    EXPECT_EQ(ini.GetValue("S", "b"), "");
    EXPECT_EQ(ini.GetLastError(), "Unable to locate specified value.");
    EXPECT_EQ(ini.GetValue("S", "a"), "1");
    EXPECT_EQ(ini.GetLastError(), "Unable to locate specified value.");  // never cleared
    EXPECT_EQ(ini.GetValue("s", "a", "none"), "none");
    EXPECT_EQ(ini.GetLastError(), "Unable to locate specified key.");
    std::vector<std::string> names{"stale"};
    ini.GetValueNames("missing", names);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(ini.GetNumValues("S"), 1);
}

TEST(IniFile, TypedGetters)
{
    CIniFile2 ini;
    ReadText(ini, "[N]\ri=12abc\rneg=-3\rnone=abc\rsp= 42\rf=2.40\rfe=1.5e2\r");
    struct {
        const char* name;
        int expected;
    } ints[] = {{"i", 12}, {"neg", -3}, {"none", 0}, {"sp", 42}, {"f", 2}, {"missing", 0}};
    // Conversion stops at the first character that does not fit: "12abc" gives 12 and "2.40" gives
    // 2, while "abc" gives 0.
    for (const auto& c : ints)
        EXPECT_EQ(ini.GetValueI("N", c.name), c.expected) << c.name;
    EXPECT_EQ(ini.GetValueI("N", "missing", 7), 7);
    // The default stands in for a missing name only; a value with trailing text still counts as
    // present.
    EXPECT_EQ(ini.GetValueI("N", "i", 7), 12);

    EXPECT_DOUBLE_EQ(ini.GetValueF("N", "f"), 2.4);
    EXPECT_DOUBLE_EQ(ini.GetValueF("N", "fe"), 150.0);
    EXPECT_DOUBLE_EQ(ini.GetValueF("N", "none"), 0.0);
    EXPECT_DOUBLE_EQ(ini.GetValueF("N", "missing"), 0.0);
    EXPECT_FLOAT_EQ(static_cast<float>(ini.GetValueF("X", "y", 1.12)), 1.12f);
}

TEST(IniFile, NumbersIgnoreTheUserInterfaceLocale)
{
    // Declared outside the block so that the checks run after the locale object is gone. If the
    // comma locale leaked in, "2.40" would be read as 2 and 1.5 written with a comma.
    double f = 0;
    std::string d;
    {
        CDecimalCommaLocale german;
        if (!german.Ok())
            GTEST_SKIP() << CDecimalCommaLocale::kSkipReason;
        CIniFile2 ini;
        ReadText(ini, "[V]\rm=2.40\r");
        f = ini.GetValueF("V", "m");
        ini.SetValue("V", "d", 1.5);
        d = ini.GetValue("V", "d");
    }
    EXPECT_DOUBLE_EQ(f, 2.4);
    EXPECT_EQ(d, "1.500000e+00");
}

TEST(IniFile, SetValueAndDeletion)
{
    CIniFile ini;
    EXPECT_FALSE(ini.SetValue("S", "a", std::string("1"), false));  // no section
    EXPECT_TRUE(ini.SetValue("S", "a", std::string("1"), true));
    EXPECT_FALSE(ini.SetValue("S", "b", std::string("2"), false));  // no value
    // Without the last argument a missing name is created, as with true.
    EXPECT_TRUE(ini.SetValue("S", "b", 42));
    EXPECT_TRUE(ini.SetValue("S", "c", 1.12));
    // Overwriting needs no permission to create, and a stays in first place.
    EXPECT_TRUE(ini.SetValue("S", "a", std::string("first"), false));  // overwrite in place
    EXPECT_EQ(Dump(ini), (std::vector<std::string>{"S|a|first", "S|b|42", "S|c|1.120000e+00"}));

    EXPECT_FALSE(ini.DeleteValue("S", "zz"));
    EXPECT_FALSE(ini.DeleteValue("T", "a"));
    EXPECT_TRUE(ini.DeleteValue("S", "b"));
    EXPECT_EQ(Dump(ini), (std::vector<std::string>{"S|a|first", "S|c|1.120000e+00"}));

    ini.SetValue("T", "x", std::string("1"));
    EXPECT_FALSE(ini.DeleteKey("U"));
    EXPECT_TRUE(ini.DeleteKey("S"));
    std::vector<std::string> keys;
    ini.GetKeyNames(keys);
    EXPECT_EQ(keys, (std::vector<std::string>{"T"}));
}

TEST(IniFile, WriteFileRules)
{
    CTestTempDir dir;
    CIniFile ini(dir / "out.ini");
    ini.SetValue("A", "a", std::string("1"));
    ini.SetValue("Empty", "gone", std::string("x"));
    ini.DeleteValue("Empty", "gone");  // the section stays, without values
    ini.SetValue("", "n", std::string("v=w"));
    EXPECT_EQ(ini.GetNumValues("Empty"), 0);
    ASSERT_TRUE(ini.WriteFile());
    // The section without values is left out, the unnamed one is written as "[]", and a blank line
    // follows each section. "n=v=w" reads back correctly because the split is at the first "=".
    EXPECT_EQ(Slurp(dir / "out.ini"), "[A]\r\na=1\r\n\r\n[]\r\nn=v=w\r\n\r\n");

    // What was written reads back the same.
    CIniFile back(dir / "out.ini");
    ASSERT_TRUE(back.ReadFile());
    EXPECT_EQ(Dump(back), (std::vector<std::string>{"A|a|1", "|n|v=w"}));

    // A document without values replaces the file with an empty one.
    CIniFile bare(dir / "out.ini");
    bare.SetValue("Only", "v", std::string("1"));
    bare.DeleteValue("Only", "v");
    // False does not mean the disk is untouched here: the earlier contents of out.ini are gone.
    EXPECT_FALSE(bare.WriteFile());
    EXPECT_EQ(Slurp(dir / "out.ini"), "");

    CIniFile nowhere(dir / "no/such/folder/x.ini");
    nowhere.SetValue("A", "a", std::string("1"));
    // Missing folders are not created, so the write fails.
    EXPECT_FALSE(nowhere.WriteFile());
}

TEST(IniFile, ConcurrentWritersLoseNothing)
{
    CIniFile ini;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&ini, t] {
            // Names are "thread.i", so no two writes share one and 4 * 500 = 2000 entries must
            // remain. All threads race to create the same two sections; a lost update would lower
            // the total, a doubled section would raise the key count.
            for (int i = 0; i < 500; ++i)
                ini.SetValue(i % 2 ? "odd" : "even", std::to_string(t) + "." + std::to_string(i), i);
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(ini.GetNumKeys(), 2);
    EXPECT_EQ(ini.GetNumValues("odd") + ini.GetNumValues("even"), 2000);
    // Thread 3 wrote i = 499, an odd number, as its last entry.
    EXPECT_EQ(ini.GetValueI("odd", "3.499"), 499);
}
