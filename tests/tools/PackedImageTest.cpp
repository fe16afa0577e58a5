/*
 * Checks the packed image codec in memory, without files or the command line. Images are put
 * together by hand from a header and a few fixed records, decoded through one helper, and compared
 * with the expected text, header numbers and error reasons. Encoding is checked against the same
 * hand-made bytes, so the two directions cannot agree on a shared mistake. The limits on record
 * size, announced count and announced text are tried on both sides of their edge, and encoder and
 * decoder must draw the header bounds alike.
 */
#include "records/PackedImage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Each number goes out lowest byte first, the count before the text size: Header(3, 41) gives 03
// 00 00 00 29 00 00 00. The values are not checked against any records, which lets the tests make
// false claims.
Bytes Header(uint32_t count, uint32_t textSize)
{
    Bytes b;
    for (uint32_t v : {count, textSize})
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    return b;
}

Bytes Cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Decoded {
    bool ok;
    std::string text, error;
    uint32_t count = 0, textSize = 0;
    size_t stored = 0;
};

// The default channel is 2, which master tests simply leave in place. The result of Decode is kept
// in `ok`, so a test can look at the text and the error after a failure as well.
Decoded Unpack(const Bytes& image, bool slave, int channel = 2)
{
    Decoded d;
    d.ok = CPackedImage::Decode(image.data(), image.size(), slave, channel, d.text, d.count, d.textSize, d.stored,
                                d.error);
    return d;
}

// A master record is two type characters, a count byte and the counted bytes. The count 5 covers
// four address bytes and the checksum: 05 + 10 = 15, whose complement is EA.
const Bytes kS3 = {'S', '3', 0x05, 0x00, 0x00, 0x10, 0x00, 0xEA};
const Bytes kS7 = {'S', '7', 0x05, 0x00, 0x02, 0x00, 0x00, 0xF8};
const Bytes kEof = {':', 0x00, 0x00, 0x00, 0x01, 0xFF};
// In a slave record the length counts data bytes only, so 02 is followed by 6 bytes: offset, type,
// two data bytes and checksum. They sum to 17B with the length, and 85 brings the low byte to
// zero.
const Bytes kData = {':', 0x02, 0x01, 0x00, 0x00, 0xAB, 0xCD, 0x85};

}  // namespace

TEST(PackedImage, MasterRecordsBecomeUpperCaseLines)
{
    // Each line is 14 characters and CR LF, so 32 for both. The header announces one record and 9
    // characters more than are stored; Decode reports its numbers as they stand and counts the
    // stored records separately.
    const Decoded d = Unpack(Cat(Cat(Header(3, 32 + 9), kS3), kS7), false);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.text, "S30500001000EA\r\nS70500020000F8\r\n");
    EXPECT_EQ(d.count, 3u);
    EXPECT_EQ(d.textSize, 41u);
    EXPECT_EQ(d.stored, 2u);
}

TEST(PackedImage, SlavePrefixIsLowerCaseAndBytesUpperCase)
{
    struct Row {
        int channel;
        const char* text;
    } rows[] = {
        {2, "@02:00000001FF\r\n@02:02010000ABCD85\r\n"},
        {10, "@0a:00000001FF\r\n@0a:02010000ABCD85\r\n"},
        {31, "@1f:00000001FF\r\n@1f:02010000ABCD85\r\n"},
    };
    // The end-of-file record stands first on purpose: Decode keeps the stored order and does not
    // judge it. The sizes 13 and 17 are the lines without the channel prefix.
    const Bytes image = Cat(Cat(Header(2, 13 + 17), kEof), kData);
    for (const Row& r : rows) {
        const Decoded d = Unpack(image, true, r.channel);
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_EQ(d.text, r.text) << "channel " << r.channel;
        EXPECT_EQ(d.stored, 2u);
    }
}

TEST(PackedImage, EncodeDecodeRoundTripWithAnnouncedExtras)
{
    // The bytes hold neither count nor length; the encoder puts that in from their number. For
    // master it is all of them (5), for slave all but the 4 of offset, type and checksum (6 gives
    // 2).
    std::vector<CPackedRecord> master = {{"S3", {0x00, 0x00, 0x10, 0x00, 0xEA}}, {"S7", {0x00, 0x02, 0x00, 0x00, 0xF8}}};
    Bytes image;
    std::string error;
    ASSERT_TRUE(CPackedImage::EncodeMaster(master, 1, 9, image, error)) << error;
    EXPECT_EQ(image, Cat(Cat(Header(3, 41), kS3), kS7));
    Decoded d = Unpack(image, false);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.text.size() + 9, d.textSize);

    std::vector<CPackedRecord> slave = {{":", {0x00, 0x00, 0x01, 0xFF}}, {":", {0x01, 0x00, 0x00, 0xAB, 0xCD, 0x85}}};
    ASSERT_TRUE(CPackedImage::EncodeSlave(slave, 0, 0, image, error)) << error;
    // `image` still held the master image, so equality also shows that encoding replaces the old
    // content and does not append to it.
    EXPECT_EQ(image, Cat(Cat(Header(2, 30), kEof), kData));
    d = Unpack(image, true, 5);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.text.size(), d.textSize + 3 * d.stored);  // prefixes are not counted
}

TEST(PackedImage, EncodeRefusesRecordsItCannotStore)
{
    Bytes image;
    std::string error;
    struct Row {
        const char* name;
        bool slave;
        CPackedRecord record;
    } rows[] = {
        {"master count 129", false, {"S3", Bytes(129, 0)}},
        {"master type", false, {"X3", Bytes(5, 0)}},
        {"slave data 125", true, {":", Bytes(129, 0)}},
        {"slave too short", true, {":", Bytes(3, 0)}},
        {"slave mark", true, {"S3", Bytes(4, 0)}},
    };
    for (const Row& r : rows) {
        const bool ok = r.slave ? CPackedImage::EncodeSlave({r.record}, 0, 0, image, error)
                                : CPackedImage::EncodeMaster({r.record}, 0, 0, image, error);
        EXPECT_FALSE(ok) << r.name;
        EXPECT_FALSE(error.empty()) << r.name;
    }
    // The limits themselves are storable.
    // Nor a header a reader would refuse: announced records or text beyond the bound.
    EXPECT_FALSE(CPackedImage::EncodeMaster({{"S3", Bytes(5, 0)}}, 66, 0, image, error));
    EXPECT_NE(error.find("header announces 67 records"), std::string::npos) << error;
    EXPECT_FALSE(CPackedImage::EncodeSlave({{":", Bytes(4, 0)}}, 0, 4097, image, error));
    EXPECT_NE(error.find("header text size 4110"), std::string::npos) << error;
    EXPECT_TRUE(CPackedImage::EncodeMaster({{"S3", Bytes(5, 0)}}, 64, 4096, image, error)) << error;
    EXPECT_TRUE(CPackedImage::EncodeMaster({{"S3", Bytes(128, 0)}}, 0, 0, image, error)) << error;
    EXPECT_TRUE(CPackedImage::EncodeSlave({{":", Bytes(128, 0)}}, 0, 0, image, error)) << error;
    // Decodes the image left by the line before, the largest slave record. Its zero bytes carry no
    // valid checksum: the codec stores checksums as given and leaves judging them to others.
    EXPECT_TRUE(Unpack(image, true).ok);
}

TEST(PackedImage, MalformedImagesFailWithAReason)
{
    Bytes s3Max = {'S', '3', 128};
    s3Max.resize(3 + 128, 0x11);
    Bytes slaveMax = {':', 124};
    slaveMax.resize(2 + 128, 0x22);
    struct Row {
        const char* name;
        bool slave;
        Bytes image;
        const char* reason;  // part of the error text
    } rows[] = {
        {"empty", false, {}, "shorter than its 8-byte header"},
        {"7-byte header", true, Bytes(7, 0), "shorter than its 8-byte header"},
        {"no records", false, Header(0, 0), "no records"},
        {"master truncated", false, Cat(Header(1, 16), Bytes(kS3.begin(), kS3.end() - 1)), "truncated"},
        {"slave truncated", true, Cat(Header(1, 17), Bytes(kData.begin(), kData.end() - 1)), "truncated"},
        {"master count 129", false, Cat(Header(1, 300), {'S', '3', 129}), "above the limit of 128"},
        {"slave length 125", true, Cat(Header(1, 300), {':', 125}), "above the limit of 124"},
        {"master trailing 2", false, Cat(Cat(Header(1, 16), kS3), {'S', '3'}), "cannot start a record"},
        {"slave trailing 1", true, Cat(Cat(Header(1, 13), kEof), {':'}), "cannot start a record"},
        {"slave mark", true, Cat(Header(1, 13), {';', 0, 0, 0, 1, 0xFF}), "record mark"},
        {"master type", false, Cat(Header(1, 16), {'s', '3', 5, 0, 0, 0x10, 0, 0xEA}), "no S-record type"},
        {"text size short", false, Cat(Header(1, 15), kS3), "too small"},
        {"slave text size short", true, Cat(Header(1, 12), kEof), "too small"},
    };
    for (const Row& r : rows) {
        const Decoded d = Unpack(r.image, r.slave);
        EXPECT_FALSE(d.ok) << r.name;
        EXPECT_NE(d.error.find(r.reason), std::string::npos) << r.name << ": " << d.error;
        // This holds even for the trailing-bytes rows, where a whole record had been read before
        // the fault was met.
        EXPECT_TRUE(d.text.empty()) << r.name;  // nothing half-built
    }
    // What the header claims is bounded by what the image holds, before a
    // reader sizes anything by it: one record of 8 bytes may announce at
    // most 8 / 3 + 64 records and 2 * 8 + 4096 bytes of text (slave: 6 bytes,
    // 6 / 6 + 64 records, 13 + 4096 bytes).
    struct Claim {
        const char* name;
        bool slave;
        Bytes image;
        bool ok;
    } claims[] = {
        {"master count at the bound", false, Cat(Header(2 + 64, 16), kS3), true},
        {"master count above", false, Cat(Header(2 + 65, 16), kS3), false},
        {"master count 4 G", false, Cat(Header(0xFFFFFFFF, 16), kS3), false},
        {"master text at the bound", false, Cat(Header(1, 16 + 4096), kS3), true},
        {"master text above", false, Cat(Header(1, 16 + 4097), kS3), false},
        {"slave count above", true, Cat(Header(1 + 65, 13), kEof), false},
        {"slave text at the bound", true, Cat(Header(1, 13 + 4096), kEof), true},
        {"slave text 4 GiB", true, Cat(Header(1, 0xFFFFFFFF), kEof), false},
    };
    for (const Claim& c : claims) {
        const Decoded d = Unpack(c.image, c.slave);
        EXPECT_EQ(d.ok, c.ok) << c.name << ": " << d.error;
        if (!c.ok) {
            EXPECT_NE(d.error.find("more than the"), std::string::npos) << c.name << ": " << d.error;
        }
    }
    // Records at the size limits decode in full.
    EXPECT_TRUE(Unpack(Cat(Header(1, 262), s3Max), false).ok);
    EXPECT_TRUE(Unpack(Cat(Header(1, 261), slaveMax), true).ok);
    // The image is good, but a channel must fit the two hex digits of the prefix, so 256 is
    // refused.
    EXPECT_FALSE(Unpack(Cat(Header(1, 13), kEof), true, 256).ok);
}
