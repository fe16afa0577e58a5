// vorlane-pack as a program: exit codes, messages, files written.
#include "ToolRunner.h"
#include "records/PackedImage.h"
#include "records/RecordWriter.h"

#include <gtest/gtest.h>

#include "platform/InputFile.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<unsigned char>;

// Ends the line in CR LF, since no other end is passed. With 16 data bytes an S3 line has 46
// characters before that: 2 type, 2 count, 8 address, 32 data, 2 checksum. The malformed rows
// below replace digits at these offsets.
std::string S(char type, uint32_t address, const Bytes& data = {})
{
    std::string line;
    CRecordWriter::Motorola(type, address, data, line);
    return line;
}

// The address here is only a 16-bit offset; the upper half comes from a type 0x04 record. With 16
// data bytes the line has 43 characters before CR LF: colon, 2 length, 4 offset, 2 type, 32 data,
// 2 checksum.
std::string I(uint16_t offset, unsigned char type, const Bytes& data = {})
{
    std::string line;
    CRecordWriter::Intel(offset, type, data, line);
    return line;
}

const Bytes k16(16, 0xA5);

}  // namespace

TEST(PackTool, PacksAndUnpacksBothImageKinds)
{
    CScratchDir dir;
    // The first 16 bytes end at 0x2000F, so the record at 0x20010 follows with neither gap nor
    // overlap.
    const std::string s19 = S('0', 0, {'x'}) + S('3', 0x20000, k16) + S('3', 0x20010, {1, 2, 3}) + S('7', 0x20000);
    dir.Write("m.s19", s19);
    // The two options raise only the numbers in the header; the unpack below still gives back just
    // the three real lines.
    SRunResult r = RunTool(dir, VORLANE_PACK_EXE, {"pack", "--master", "--announce-extra", "1", "--pad-text", "9",
                                                  dir.File("m.s19"), dir.File("m.img")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string img = dir.Read("m.img");
    ASSERT_GE(img.size(), 8u);
    // Both fields are 32-bit little-endian, the count first. A line takes two digits per counted
    // byte plus 6 for type, count and CR LF: 48 + 22 + 16 = 86, and 9 of padding make 95, or 0x5F.
    // The explicit length 4 keeps the zero bytes, where a plain literal would end.
    EXPECT_EQ(img.substr(0, 8), std::string("\x04\x00\x00\x00", 4) + std::string("\x5F\x00\x00\x00", 4))
        << "count 3 + 1, text (2*21+6 + 2*8+6 + 16) + 9 = 95";
    r = RunTool(dir, VORLANE_PACK_EXE, {"unpack", "--master", dir.File("m.img")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, s19.substr(s19.find('\n') + 1)) << "the S0 header is checked, not packed";

    // The address record and the end-of-file record are packed like data, so this file makes four
    // records, the number `info` reports below.
    const std::string hex = I(0, 0x04, {0, 0}) + I(0, 0x00, k16) + I(0x10, 0x00, {9}) + I(0, 0x01);
    dir.Write("s.hex", hex);
    r = RunTool(dir, VORLANE_PACK_EXE, {"pack", "--slave", dir.File("s.hex"), dir.File("s.img")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = RunTool(dir, VORLANE_PACK_EXE, {"unpack", "--slave", dir.File("s.img"), dir.File("s.out")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(dir.Read("s.out"), hex) << "without a channel the slave text is the standard file";
    // The channel is chosen when unpacking and is no part of the image: the same s.img gave plain
    // text above. With no output file named, the text goes to standard output.
    r = RunTool(dir, VORLANE_PACK_EXE, {"unpack", "--slave", "--channel", "10", dir.File("s.img")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Channel 10 becomes the lower-case digits 0a. The 20 characters are the whole first line: 3
    // of prefix, 15 of record and CR LF.
    EXPECT_EQ(r.out.substr(0, 20), "@0a:020000040000FA\r\n");
    EXPECT_NE(r.out.find("@0a:00000001FF\r\n"), std::string::npos);

    r = RunTool(dir, VORLANE_PACK_EXE, {"info", "--slave", dir.File("s.img")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("header record count: 4\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("records stored: 4\n"), std::string::npos) << r.out;
}

TEST(PackTool, MalformedFilesFailWithFileAndLine)
{
    // In an S3 line offset 44 is the checksum and offset 2 the count; in a hex line the checksum
    // is at 41. The count 0x14 says 20 where 21 bytes follow. In the hex overlap 0x20 to 0x2F
    // comes first and 0x18 to 0x27 second, so the address reported is the first shared one, 0x20,
    // not the start of the second record.
    struct Row {
        const char* name;
        const char* file;
        const char* mode;
        std::string text;
        const char* message;  // after "vorlane-pack: <path>:"
    } rows[] = {
        {"checksum", "a.s19", "--master", S('3', 0, k16) + S('3', 0x10, k16).replace(44, 2, "00") + S('7', 0),
         "2: checksum 0x00 is wrong"},
        {"length", "b.s19", "--master", S('3', 0, k16).replace(2, 2, "14") + S('7', 0),
         "1: byte count 20 does not match the 21 bytes"},
        {"overlap", "c.s19", "--master", S('3', 0, k16) + S('3', 0xF, k16) + S('7', 0),
         "2: data at 0x0000000F overlaps data of line 1"},
        {"after termination", "d.s19", "--master", S('3', 0, k16) + S('7', 0) + S('3', 0x10, k16),
         "3: record after the termination record of line 2"},
        {"wrap", "e.s19", "--master", S('3', 0xFFFFFFFF, k16) + S('7', 0), "1: data wraps past the 4 GiB"},
        {"hex checksum", "f.hex", "--slave", I(0, 0, k16).replace(41, 2, "00") + I(0, 1), "1: checksum 0x00 is wrong"},
        {"hex after eof", "g.hex", "--slave", I(0, 1) + I(0, 0, k16), "2: record after the end-of-file record"},
        {"hex overlap", "h.hex", "--slave", I(0x20, 0, k16) + I(0x18, 0, k16) + I(0, 1),
         "2: data at 0x00000020 overlaps data of line 1"},
    };
    for (const Row& row : rows) {
        // A new directory for each row, so that an out.img found at the end can only come from
        // this run.
        CScratchDir dir;
        dir.Write(row.file, row.text);
        const std::string out = dir.File("out.img");
        const SRunResult r = RunTool(dir, VORLANE_PACK_EXE, {"pack", row.mode, dir.File(row.file), out});
        EXPECT_EQ(r.exitCode, 1) << row.name;
        const std::string want = "vorlane-pack: " + dir.File(row.file) + ":" + row.message;
        // With position 0, rfind matches only at the very start: the message must open with
        // program, path and line, while its tail, such as the expected checksum, stays free.
        EXPECT_EQ(r.err.rfind(want, 0), 0u) << row.name << ": " << r.err;
        struct stat st;
        EXPECT_NE(stat(out.c_str(), &st), 0) << row.name << ": nothing written";
    }
}

// Exit code 2 stands for a command line that cannot be carried out, 1 for an input that cannot be
// used; scripts can tell the two apart.
TEST(PackTool, UsageAndBadImages)
{
    CScratchDir dir;
    dir.Write("short.img", std::string("\x01\x00\x00", 3));
    // The header is sound (count 1, text size 16), but the S3 record promises 5 bytes and only 2
    // follow. So the failure comes from the record and not from the header checks.
    dir.Write("cut.img", std::string("\x01\x00\x00\x00\x10\x00\x00\x00S3\x05\x00\x00", 13));
    dir.Write("m.s19", S('3', 0, k16) + S('7', 0));
    struct Row {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        const char* err;  // part of standard error; "" for none
    } rows[] = {
        {"version", {"--version"}, 0, ""},
        {"help", {"--help"}, 0, ""},
        {"no command", {}, 2, "no command given"},
        {"unknown command", {"squash"}, 2, "unknown command 'squash'"},
        {"no mode", {"unpack", dir.File("cut.img")}, 2, "give --master or --slave"},
        {"both modes", {"unpack", "--master", "--slave", dir.File("cut.img")}, 2, "either --master or --slave"},
        {"channel on master", {"unpack", "--master", "--channel", "2", dir.File("cut.img")}, 2, "slave images only"},
        {"channel too big", {"unpack", "--slave", "--channel", "256", dir.File("cut.img")}, 2, "0 to 255"},
        {"bad number", {"pack", "--master", "--pad-text", "9x", dir.File("m.s19"), dir.File("o")}, 2, "--pad-text"},
        {"pack one file", {"pack", "--master", dir.File("m.s19")}, 2, "pack takes IN and OUT"},
        {"hex file as master", {"pack", "--slave", dir.File("m.s19"), dir.File("o")}, 1, "Intel hex"},
        {"missing input", {"pack", "--master", dir.File("none.s19"), dir.File("o")}, 1, "cannot open"},
        {"short header", {"unpack", "--master", dir.File("short.img")}, 1, "shorter than its 8-byte header"},
        {"truncated record", {"info", "--master", dir.File("cut.img")}, 1, "truncated"},
    };
    for (const Row& row : rows) {
        const SRunResult r = RunTool(dir, VORLANE_PACK_EXE, row.args);
        EXPECT_EQ(r.exitCode, row.exitCode) << row.name << ": " << r.err;
        // An empty string is found in any text, so searching for it would prove nothing; these
        // rows demand an empty standard error instead.
        if (*row.err)
            EXPECT_NE(r.err.find(row.err), std::string::npos) << row.name << ": " << r.err;
        else
            EXPECT_EQ(r.err, "") << row.name;
    }
    EXPECT_EQ(RunTool(dir, VORLANE_PACK_EXE, {"--version"}).out.rfind("vorlane-pack ", 0), 0u);
    EXPECT_EQ(RunTool(dir, VORLANE_PACK_EXE, {"unpack", "--master", dir.File("cut.img")}).out, "")
        << "a truncated record is never sent with made-up bytes";
}

// Input that is no firmware file at all: refused at once with exit 1, never
// read without end, never an abort.
TEST(PackTool, RefusesWhatIsNoRegularFileAndOversizedInput)
{
    CScratchDir dir;
    ASSERT_EQ(mkdir(dir.File("folder.s19").c_str(), 0700), 0);
    // Opening a FIFO for reading normally blocks until a writer comes, and none ever does here.
    // The tool has to find out what the path is without waiting on it.
    ASSERT_EQ(mkfifo(dir.File("pipe.img").c_str(), 0600), 0);
    // Sparse: one byte past the limit costs no disk.
    const std::string big = dir.File("big.img");
    {
        FILE* f = std::fopen(big.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // One byte over is the smallest size that must be refused. The last row spells the limit
        // out as 67108864 bytes, which is 64 MiB.
        ASSERT_EQ(ftruncate(fileno(f), static_cast<off_t>(CInputFile::kDefaultLimit + 1)), 0);
        std::fclose(f);
    }
    struct Row {
        const char* name;
        std::vector<std::string> args;
        const char* err;
    } rows[] = {
        {"info of a folder", {"info", "--master", dir.Path()}, "not a regular file"},
        {"info of a folder by extension", {"info", "--master", dir.File("folder.s19")}, "not a regular file"},
        {"pack of a folder", {"pack", "--master", dir.File("folder.s19"), dir.File("o")}, "not a regular file"},
        {"info of /dev/zero", {"info", "--slave", "/dev/zero"}, "/dev/zero: not a regular file"},
        {"unpack of /dev/zero", {"unpack", "--master", "/dev/zero"}, "not a regular file"},
        {"info of a FIFO", {"info", "--master", dir.File("pipe.img")}, "not a regular file"},
        {"oversized image", {"info", "--master", big}, "larger than 67108864 bytes"},
    };
    for (const Row& row : rows) {
        const SRunResult r = RunTool(dir, VORLANE_PACK_EXE, row.args);
        EXPECT_EQ(r.exitCode, 1) << row.name << ": " << r.err;
        EXPECT_NE(r.err.find(row.err), std::string::npos) << row.name << ": " << r.err;
        // `info` and `unpack` without an output file write to standard output, so a refusal must
        // come before any of it is printed.
        EXPECT_EQ(r.out, "") << row.name;
    }
}

// The output the input itself (by its own name, another path, a symbolic or
// a hard link): refused, the input left as it was.
TEST(PackTool, AnOutputThatIsTheInputIsRefused)
{
    CScratchDir dir;
    const std::string s19 = S('3', 0, k16) + S('7', 0);
    dir.Write("m.s19", s19);
    // Two hard links are equal names of one file, and neither refers to the other. Comparing or
    // resolving paths cannot show that they match; the identity of the file itself has to be
    // compared.
    ASSERT_EQ(link(dir.File("m.s19").c_str(), dir.File("hard.s19").c_str()), 0);
    ASSERT_EQ(symlink(dir.File("m.s19").c_str(), dir.File("soft.s19").c_str()), 0);
    dir.Write("s.img", "");
    const SRunResult packed = RunTool(dir, VORLANE_PACK_EXE, {"pack", "--master", dir.File("m.s19"), dir.File("m.img")});
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
    const std::string img = dir.Read("m.img");
    struct Row {
        const char* name;
        std::vector<std::string> args;
        const char* kept;  // the file that must be left whole
    } rows[] = {
        {"the same name", {"pack", "--master", dir.File("m.s19"), dir.File("m.s19")}, "m.s19"},
        {"another path", {"pack", "--master", dir.File("m.s19"), dir.Path() + "/./m.s19"}, "m.s19"},
        {"a symbolic link", {"pack", "--master", dir.File("m.s19"), dir.File("soft.s19")}, "m.s19"},
        {"a hard link", {"pack", "--master", dir.File("hard.s19"), dir.File("m.s19")}, "m.s19"},
        {"unpack onto its image", {"unpack", "--master", dir.File("m.img"), dir.File("m.img")}, "m.img"},
    };
    for (const Row& row : rows) {
        const SRunResult r = RunTool(dir, VORLANE_PACK_EXE, row.args);
        EXPECT_EQ(r.exitCode, 1) << row.name << ": " << r.err;
        EXPECT_NE(r.err.find("is the input file"), std::string::npos) << row.name << ": " << r.err;
        // Compared with the content taken before the rows ran. The rows share one directory, so
        // damage done by one row would show in later ones too.
        EXPECT_EQ(dir.Read(row.kept), std::string(row.kept) == "m.img" ? img : s19) << row.name;
    }
    struct stat st;
    // lstat looks at the link itself, where stat would follow it to m.s19. Renaming a finished
    // file over soft.s19 would leave m.s19 whole but turn the link into a regular file, and only
    // this check would notice.
    ASSERT_EQ(lstat(dir.File("soft.s19").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link itself is left as well";
}

// A pack that fails leaves the old output whole and no temporary file
// beside it: bad input, or an output that cannot be replaced.
TEST(PackTool, AFailedPackLeavesTheOldOutputWhole)
{
    CScratchDir dir;
    dir.Write("good.s19", S('3', 0, k16) + S('7', 0));
    dir.Write("bad.s19", S('3', 0, k16));  // no termination record
    const SRunResult first = RunTool(dir, VORLANE_PACK_EXE, {"pack", "--master", dir.File("good.s19"), dir.File("o.img")});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const std::string old = dir.Read("o.img");
    SRunResult r = RunTool(dir, VORLANE_PACK_EXE, {"pack", "--master", dir.File("bad.s19"), dir.File("o.img")});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(dir.Read("o.img"), old);
    // The input is good this time and the header is at fault: 2 real records and 100000 extra make
    // 100002, far more than so small an image may announce.
    r = RunTool(dir, VORLANE_PACK_EXE,
                {"pack", "--master", "--announce-extra", "100000", dir.File("good.s19"), dir.File("o.img")});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("header announces 100002 records"), std::string::npos) << r.err;
    EXPECT_EQ(dir.Read("o.img"), old);
    // A folder in the output's place: the temporary file cannot be renamed over it.
    ASSERT_EQ(mkdir(dir.File("folder.img").c_str(), 0700), 0);
    // A file inside shows that the folder was neither emptied nor replaced.
    dir.Write("folder.img/keep", "kept");
    r = RunTool(dir, VORLANE_PACK_EXE, {"pack", "--master", dir.File("good.s19"), dir.File("folder.img")});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("cannot replace"), std::string::npos) << r.err;
    EXPECT_EQ(dir.Read("folder.img/keep"), "kept");
    // Runs after all three failed packs and so covers them together. ls sorts the names and, when
    // not writing to a terminal, puts one on each line; the whole text is compared, so one more
    // listed name fails the test.
    const SRunResult listing = RunTool(dir, "/bin/ls", {dir.Path()});
    EXPECT_EQ(listing.out, "bad.s19\nfolder.img\ngood.s19\no.img\n") << "no temporary file left";
}

// Record files with CR-only line ends (older tools write them) pack as the
// same file with CR LF ends does.
TEST(PackTool, CrOnlyLineEndsPackLikeLf)
{
    CScratchDir dir;
    std::string lf = S('3', 0x20000, k16) + S('3', 0x20010, {1, 2, 3}) + S('7', 0x20000);
    std::string cr;  // the CR LF ends of the writer, the LF taken away
    for (char c : lf)
        if (c != '\n')
            cr += c;
    // Guards the test itself: with an LF left in, the second file would no longer be a CR-only
    // one.
    ASSERT_EQ(cr.find('\n'), std::string::npos);
    dir.Write("lf.s19", lf);
    dir.Write("cr.s19", cr);
    for (const char* name : {"lf", "cr"}) {
        const SRunResult r = RunTool(dir, VORLANE_PACK_EXE, {"pack", "--master", dir.File(std::string(name) + ".s19"),
                                                            dir.File(std::string(name) + ".img")});
        ASSERT_EQ(r.exitCode, 0) << name << ": " << r.err;
    }
    EXPECT_EQ(dir.Read("cr.img"), dir.Read("lf.img"));
    // 17 bytes are the header plus type and count of three records. Being larger shows that the
    // two equal images hold record contents and are not both empty.
    EXPECT_GT(dir.Read("cr.img").size(), 8u + 3 * 3);
}
