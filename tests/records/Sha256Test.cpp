// The digest that names a sent image, against the standard's own examples.
#include "platform/Sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

struct SShaRow {
    const char* name;
    std::string input;
    const char* digest;
};

const SShaRow kShaRows[] = {
    {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    // 56 bytes: the length no longer fits the first block.
    {"two_blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"million_a", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

// A failing row is named, not dumped as bytes.
void PrintTo(const SShaRow& row, std::ostream* os) { *os << row.name; }

class Sha256 : public ::testing::TestWithParam<SShaRow> {};

TEST_P(Sha256, MatchesTheKnownDigest)
{
    const SShaRow& row = GetParam();
    EXPECT_EQ(CSha256::Hex(row.input.data(), row.input.size()), row.digest);
    // Fed in uneven pieces, the same.
    CSha256 sha;
    for (size_t at = 0, piece = 1; at < row.input.size(); at += piece, piece = piece % 97 + 13)
        sha.Update(row.input.data() + at, std::min(piece, row.input.size() - at));
    EXPECT_EQ(sha.FinishHex(), row.digest);
}

INSTANTIATE_TEST_SUITE_P(Table, Sha256, ::testing::ValuesIn(kShaRows),
                         [](const ::testing::TestParamInfo<SShaRow>& info) { return std::string(info.param.name); });

}  // namespace
