/*
 * Checks the memory file classes against plain byte arrays: fixed, read-only, owned and growable
 * buffers, then how ReadString splits text into lines. The write tests compare the caller's own
 * array with what the file reports, which shows when data still lands there and when it has moved
 * to another block. ReadAllLines drives the line table, taking one byte string through attach,
 * read and detach.
 */
#include "foundation/MemFile2.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> ReadAllLines(const std::string& bytes)
{
    CMemFile2 file;
    file.Attach(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    std::vector<std::string> lines;
    std::string line;
    // The end is told by the return value, not by an empty line, so blank lines are collected like
    // the others.
    while (file.ReadString(line))
        lines.push_back(line);
    file.Detach();
    return lines;
}

}  // namespace

TEST(MemFile, FixedBufferRefusesAWriteThatDoesNotFitAndWritesNothing)
{
    unsigned char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    CMemFile file;
    file.Attach(buffer, sizeof buffer);
    EXPECT_EQ(file.GetLength(), 8u);  // the whole buffer is content

    EXPECT_TRUE(file.Write("abcde", 5));
    EXPECT_FALSE(file.Write("fghi", 4));  // 9 > 8
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 8), "abcdexxx");
    // The refused write left the position at 5, so the next three bytes end exactly at 8.
    EXPECT_EQ(file.GetPosition(), 5u);
    EXPECT_TRUE(file.Write("fgh", 3));  // exactly fits
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 8), "abcdefgh");
    EXPECT_EQ(file.Detach(), buffer);
    EXPECT_EQ(file.GetLength(), 0u);
}

TEST(MemFile, ReadOnlyAttachReadsAndNeverWrites)
{
    static const unsigned char text[] = {'h', 'i', '!'};
    CMemFile file;
    file.Attach(text, sizeof text);
    EXPECT_FALSE(file.Write("a", 1));
    char out[8] = {};
    // Asking for 8 bytes yields the 3 there are; the zeroed array supplies the terminator for the
    // string compare.
    EXPECT_EQ(file.Read(out, sizeof out), 3u);
    EXPECT_EQ(std::string(out), "hi!");
    EXPECT_EQ(file.Read(out, 1), 0u);  // at the end
    EXPECT_EQ(file.Seek(100), 3u);      // never past the end
    file.SeekToBegin();
    EXPECT_EQ(file.Read(out, 2), 2u);
    file.Detach();
}

TEST(MemFile, OwnedBufferGrowsAndKeepsEverything)
{
    CMemFile file(16);
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        std::string piece = std::to_string(i) + ",";
        ASSERT_TRUE(file.Write(piece.data(), piece.size()));
        expected += piece;
    }
    // The 300 pieces come to 20 + 270 + 800 = 1090 bytes, far beyond the 16 given to the
    // constructor.
    ASSERT_EQ(file.GetLength(), expected.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.Data()), file.GetLength()), expected);

    // Overwriting in the middle keeps the length.
    file.Seek(2);
    // The text starts "0,1,2,"; bytes 2 and 3 are "1,", so it becomes "0,XY2,".
    ASSERT_TRUE(file.Write("XY", 2));
    EXPECT_EQ(file.GetLength(), expected.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.Data()), 5), "0,XY2");
}

TEST(MemFile, GrowableAttachContinuesInItsOwnCopyAndLeavesTheCallersBuffer)
{
    unsigned char buffer[4] = {'a', 'b', 'c', 'd'};
    CMemFile file;
    file.Attach(buffer, sizeof buffer, 8);
    EXPECT_EQ(file.GetLength(), 0u);  // growable: starts empty
    ASSERT_TRUE(file.Write("1234", 4));
    // The first four bytes filled the caller's array, so these two need a new block.
    ASSERT_TRUE(file.Write("56", 2));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "1234");
    unsigned char* data = file.Detach();
    ASSERT_NE(data, buffer);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 6), "123456");
    // The detached block belongs to the caller and is released with free, not delete.
    std::free(data);
}

TEST(MemFile2, ReadStringLineEnds)
{
    using namespace std::string_literals;
    // The bytes are std::string literals with the s suffix, because a plain C string would stop at
    // the embedded NULs.
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"CR, CR LF and a last line without end", "a\rb\r\nc"s, {"a", "b", "c"}},
        {"lone LF stays in the line", "a\nb\rc\n"s, {"a\nb", "c\n"}},
        {"empty lines between CRs", "\r\r\nx\r"s, {"", "", "x"}},
        {"CR LF at the very end gives no extra line", "x\r\n"s, {"x"}},
        {"CR then a byte: the byte starts the next line", "a\rb"s, {"a", "b"}},
        {"NUL after text ends that line only", "a\0b\r"s, {"a", "b"}},
        {"NUL at the start of a line ends the reading", "a\r\0b\r"s, {"a"}},
        {"NUL first: nothing", "\0abc"s, {}},
        {"empty data", ""s, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadAllLines(c.bytes), c.lines) << c.name;
}
