// The images and version tables the two wizard variants carry, both in one
// program: a Windows program holds one resource per type and name, so this
// runs on Linux (each Windows program's own images go out in its demo run).
#include "ToolRunner.h"
#include "firmware/FirmwareSet.h"
#include "records/PackedImage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>

namespace {

// Checks the firmware images and version tables of both variants through their lookup functions,
// along with the tools that make them. The path under test runs from generator to standard file,
// packer, embedded resource and decoder: one test decodes each resource and measures its text,
// another runs generator and packer again and compares the bytes at each stage. kVariants and
// kImages are the tables the tests loop over. Expected shapes and version numbers hold just for
// synthetic firmware; with FIRMWARE_SYNTHETIC off, decoding, the difference between variants and
// the checksum keys are still checked.
struct SVariant {
    const char* name;
    const CResource* (*find)(const char*, const char*);
    const char* buildDir;  // the build's standard files and packed images
    // Indexed by the board number b in VersionTablesHoldEveryKey, so the order must match its
    // boards array.
    const char* flashVersions[4];  // KOLV VUSK ZIB ULV
    const char* demoVersions[4];
};

const SVariant kVariants[] = {
    {"fyx", FindFirmwareFyx, FIRMWARE_FYX_DIR, {"2.03", "2.00", "2.20", "1.00"}, {"5.05", "2.40", "2.10", "1.00"}},
    {"qor", FindFirmwareQor, FIRMWARE_QOR_DIR, {"1.20", "1.10", "1.10", "1.00"}, {"4.05", "1.40", "1.10", "1.00"}},
};

struct SImage {
    const char* type;
    const char* name;
    const char* file;  // the standard file it was packed from
    // The number of records the image announces. For KOLV it is one above the stored lines, 100
    // against 99 in the demo.
    uint32_t count;
    size_t stored;
    uint32_t textSize;
};

// The first letter of type selects the format in the tests: K means Motorola S-records packed as
// master, V means Intel HEX packed as slave.
const SImage kImages[] = {
    {"KOLV", "FLASH", "kolv.s19", 25815, 25814, 1239033},
    {"KOLV", "FLASH_DEMO", "kolv_demo.s19", 100, 99, 4699},
    {"VUSK", "FLASH", "vusk.hex", 1545, 1545, 67295},
    {"VUSK", "FLASH_DEMO", "vusk_demo.hex", 50, 50, 2182},
};

// getline drops the line feed but keeps the carriage return, so callers find CR at the end of a CR
// LF line. A closing line feed adds no empty line.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool HaveSrecord() { return std::system("command -v srec_cat >/dev/null 2>&1 && command -v srec_info >/dev/null 2>&1") == 0; }

}  // namespace

TEST(FirmwareImages, EveryCarriedImageHasTheShippedShape)
{
    for (const SVariant& v : kVariants)
        for (const SImage& im : kImages) {
            SCOPED_TRACE(std::string(v.name) + " " + im.type + " " + im.name);
            const CResource* r = v.find(im.type, im.name);
            ASSERT_NE(r, nullptr);
            const bool slave = im.type[0] == 'V';
            std::string text, error;
            uint32_t count, textSize;
            size_t stored;
            // The 10 shows up as hex 0a in the "@0a:" prefix expected of slave lines.
            ASSERT_TRUE(CPackedImage::Decode(r->data, r->size, slave, 10, text, count, textSize, stored, error)) << error;
            if (!FIRMWARE_SYNTHETIC)
                continue;  // a maker's images have their own shape
            EXPECT_EQ(count, im.count);
            EXPECT_EQ(stored, im.stored);
            EXPECT_EQ(textSize, im.textSize);
            const std::vector<std::string> lines = Lines(text);
            ASSERT_EQ(lines.size(), stored);
            size_t counted = 0;
            size_t maxN = 0;
            for (size_t i = 0; i < lines.size(); ++i) {
                const std::string& l = lines[i];
                ASSERT_EQ(l.back(), '\r');
                const bool last = i + 1 == lines.size();
                if (slave) {
                    ASSERT_EQ(l.substr(0, 4), "@0a:");
                    // After "@0a:" come two length digits and four address digits, so the record
                    // type sits at offset 10. Type 01 ends Intel HEX data, as S7 ends the
                    // S-records below.
                    EXPECT_EQ(l.substr(10, 2), last ? "01" : "00") << "line " << i + 1;
                    // The expected size is that of the standard form: "@0a:" is three characters
                    // longer than the plain colon of Intel HEX. The 1 is the line feed that Lines
                    // took off.
                    counted += l.size() + 1 - 3;
                } else {
                    EXPECT_EQ(l.substr(0, 2), last ? "S7" : "S3") << "line " << i + 1;
                    counted += l.size() + 1;
                }
                maxN = std::max(maxN, std::stoul(l.substr(slave ? 4 : 2, 2), nullptr, 16));
            }
            // Master images are packed with --pad-text 9, so their size is 9 above the text
            // counted here.
            EXPECT_EQ(counted + (slave ? 0 : 9), textSize);
            // The length byte of Intel HEX counts data alone, at most 16 here. That of an S3
            // record also counts four address bytes and the checksum: 4 + 16 + 1 = 21.
            EXPECT_LE(maxN, slave ? 16u : 21u);
        }
}

TEST(FirmwareImages, VariantsCarryDifferentImages)
{
    for (const SImage& im : kImages) {
        const CResource* a = FindFirmwareFyx(im.type, im.name);
        const CResource* b = FindFirmwareQor(im.type, im.name);
        ASSERT_TRUE(a && b);
        // Built from pointer and size, so a zero byte in the image does not cut the comparison
        // short.
        EXPECT_NE(std::string(reinterpret_cast<const char*>(a->data), a->size),
                  std::string(reinterpret_cast<const char*>(b->data), b->size))
            << im.type << " " << im.name;
    }
}

TEST(FirmwareImages, VersionTablesHoldEveryKey)
{
    const std::regex cksum("[0-9A-F]{4}");
    const char* boards[] = {"KOLV", "VUSK", "ZIB", "ULV"};
    const char* prefixes[] = {"Kolv", "Vusk", "Zib", "Ulv"};
    for (const SVariant& v : kVariants)
        for (const char* table : {"FLASH", "FLASH_DEMO"}) {
            SCOPED_TRACE(std::string(v.name) + " INI " + table);
            const CResource* r = v.find("INI", table);
            ASSERT_NE(r, nullptr);
            const std::string text(reinterpret_cast<const char*>(r->data), r->size);
            std::map<std::string, std::map<std::string, std::string>> ini;
            std::string section;
            for (std::string line : Lines(text)) {
                ASSERT_TRUE(!line.empty() && line.back() == '\r') << "CR LF lines";
                line.pop_back();
                if (line.empty())
                    continue;
                // "[KOLV]" has 6 characters, so 4 from offset 1 give the name. In a line without
                // "=", find gives npos and npos + 1 wraps to 0, so the whole line becomes both key
                // and value instead of being dropped.
                if (line.front() == '[')
                    section = line.substr(1, line.size() - 2);
                else
                    ini[section][line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
            }
            // Has to come before the loop, where ini[boards[b]] would add a missing section as an
            // empty one. A section header with no keys under it does not count here.
            ASSERT_EQ(ini.size(), 4u);
            for (int b = 0; b < 4; ++b) {
                const auto& keys = ini[boards[b]];
                const std::string p = prefixes[b];
                std::vector<std::string> sums = {p + "FmonCksum", p + "RmonCksum", p + "TargetCksum"};
                if (b == 0)
                    sums.push_back("KolvLibraryCksum");
                // The one extra key is the version number, which makes five keys for KOLV and four
                // for each other board.
                EXPECT_EQ(keys.size(), sums.size() + 1) << boards[b];
                for (const std::string& k : sums) {
                    ASSERT_EQ(keys.count(k), 1u) << k;
                    EXPECT_TRUE(std::regex_match(keys.at(k), cksum)) << k << "=" << keys.at(k);
                }
                if (!FIRMWARE_SYNTHETIC)
                    continue;
                const char* want = std::string(table) == "FLASH" ? v.flashVersions[b] : v.demoVersions[b];
                ASSERT_EQ(keys.count(p + "VersionNumber"), 1u);
                EXPECT_EQ(keys.at(p + "VersionNumber"), want) << boards[b];
            }
        }
}

TEST(FirmwareImages, GeneratedFilesPassAnIndependentChecker)
{
    if (!HaveSrecord())
        GTEST_SKIP() << "srecord not installed";
    CScratchDir dir;
    for (const SVariant& v : kVariants)
        for (const SImage& im : kImages) {
            const std::string path = std::string(v.buildDir) + "/" + im.file;
            if (!FIRMWARE_SYNTHETIC)
                break;
            const char* format = im.type[0] == 'K' ? "-motorola" : "-intel";
            SRunResult r = RunTool(dir, "srec_cat", {path, format, "-o", "/dev/null"});
            EXPECT_EQ(r.exitCode, 0) << path;
            EXPECT_EQ(r.err, "") << path;
            r = RunTool(dir, "srec_info", {path, format});
            EXPECT_EQ(r.exitCode, 0) << path;
            EXPECT_EQ(r.err, "") << path;
            EXPECT_NE(r.out.find("Data:"), std::string::npos) << path;
        }
}

// A variant's images come from its key: a new key gets images of its own
// without touching the generator; a key that is no name is refused.
TEST(FirmwareImages, GeneratorSeedsEachVariantByItsKey)
{
    CScratchDir dir;
    SRunResult r = RunTool(dir, VORLANE_FWGEN_EXE, {"zed", dir.Path()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Read before the second run, which writes its own kolv.s19 into the same directory.
    const std::string zed = dir.Read("kolv.s19");
    ASSERT_FALSE(zed.empty());
    r = RunTool(dir, VORLANE_FWGEN_EXE, {"fyx", dir.Path()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(dir.Read("kolv.s19").size(), zed.size());  // the same shape
    EXPECT_FALSE(dir.Read("kolv.s19") == zed);           // other data
    for (const char* bad : {"", "fy/x", "../fyx"}) {
        r = RunTool(dir, VORLANE_FWGEN_EXE, {bad, dir.Path()});
        EXPECT_EQ(r.exitCode, 2) << bad;
    }
}

TEST(FirmwareImages, BuildIsDeterministicAndRoundTrips)
{
    if (!FIRMWARE_SYNTHETIC)
        GTEST_SKIP() << "built from a maker's firmware";
    for (const SVariant& v : kVariants) {
        CScratchDir dir;
        SRunResult r = RunTool(dir, VORLANE_FWGEN_EXE, {v.name, dir.Path()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        for (const SImage& im : kImages) {
            SCOPED_TRACE(std::string(v.name) + " " + im.file);
            const std::string built = ReadFileBytes(std::string(v.buildDir) + "/" + im.file);
            const std::string again = dir.Read(im.file);
            // Two empty strings would compare equal below, so an empty result has to stop the test
            // here.
            ASSERT_FALSE(again.empty());
            // Comparing inside EXPECT_TRUE keeps a failure short; EXPECT_EQ would print the texts,
            // over a million characters for the KOLV FLASH image.
            EXPECT_TRUE(built == again) << "generator output differs between runs";

            const bool slave = im.type[0] == 'V';
            // The options must match those behind the embedded images, or the byte comparison
            // below fails. The extra announced record and the 9 characters of padding are the same
            // differences the shape test expects, such as 25815 against 25814 for KOLV FLASH.
            const std::vector<std::string> packArgs =
                slave ? std::vector<std::string>{"pack", "--slave", dir.File(im.file), dir.File("x.img")}
                      : std::vector<std::string>{"pack", "--master", "--announce-extra", "1", "--pad-text", "9",
                                                 dir.File(im.file), dir.File("x.img")};
            r = RunTool(dir, VORLANE_PACK_EXE, packArgs);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            const CResource* res = v.find(im.type, im.name);
            ASSERT_NE(res, nullptr);
            EXPECT_TRUE(dir.Read("x.img") == std::string(reinterpret_cast<const char*>(res->data), res->size))
                << "packing again gives other bytes than the embedded image";

            r = RunTool(dir, VORLANE_PACK_EXE, {"unpack", slave ? "--slave" : "--master", dir.File("x.img")});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            // The standard file less its S0 header line.
            const std::string expected = slave ? again : again.substr(again.find('\n') + 1);
            EXPECT_TRUE(r.out == expected) << "unpacked text differs from the standard file";
        }
    }
}
