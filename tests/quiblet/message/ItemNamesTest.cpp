/*
 * Checks the hexadecimal encoding of streams into upper-case text and the decoding of names back
 * into bytes, including the statuses for empty names, bad digits and an output stream that refuses
 * to write.
 */
#include "quiblet/message/ItemNames.h"

#include "tests/common/FaultyStream.h"

#include <gtest/gtest.h>

#include <string>

using namespace Quorvel;
using QuorvelTest::FaultyStream;

TEST(ItemNames, EncodesUpperCaseHexadecimalAndDecodesItBack)
{
    // 0xAB becomes "AB", never "ab", and the encoded text decodes back to the same three bytes.
    FaultyStream in({0x00, 0xAB, 0x7F});
    FaultyStream text;
    ASSERT_EQ(hexEncodeStream(in, text), 0);
    EXPECT_EQ(std::string(text.content().begin(), text.content().end()), "00AB7F");
    FaultyStream name(text.content());
    FaultyStream bytes;
    ASSERT_EQ(hexDecodeName(name, bytes), 0);
    EXPECT_EQ(bytes.content(), std::vector<uint8_t>({0x00, 0xAB, 0x7F}));

    FaultyStream empty;
    FaultyStream nothing;
    EXPECT_EQ(hexEncodeStream(empty, nothing), 0);
    EXPECT_TRUE(nothing.content().empty());

    FaultyStream full({1, 2});
    FaultyStream refusing;
    // A writeLimit of 0 makes the output refuse every byte, so encoding reports 32001.
    refusing.writeLimit = 0;
    EXPECT_EQ(hexEncodeStream(full, refusing), 32001);
}

TEST(ItemNames, DecodingNamesAsThePairsConvert)
{
    const struct {
        std::string name;
        int status;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"", 32012, {}},
        {"GG", 32001, {}},
        {"0G", 0, {0x00}},        // converts as far as the digits go
        {"ab", 0, {0xAB}},
        {"ABC", 0, {0xAB, 0xCB}}, // the odd last character pairs with the one before it
        {"A", 0, {0x0A}},
        {"01Z1", 32001, {0x01}},
    };
    // Decoding stops at the first pair that is not hexadecimal and keeps the bytes before it:
    // "01Z1" yields 0x01 and then 32001, while "GG" yields nothing.
    for (const auto& c : cases) {
        FaultyStream name(std::vector<uint8_t>(c.name.begin(), c.name.end()));
        FaultyStream out;
        EXPECT_EQ(hexDecodeName(name, out), c.status) << c.name;
        EXPECT_EQ(out.content(), c.bytes) << c.name;
    }
}
