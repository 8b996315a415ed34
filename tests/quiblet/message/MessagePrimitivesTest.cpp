/*
 * Checks the big-endian number primitives, the length-prefixed texts and vectors, and the metadata
 * value and record encodings used by messages. It includes reads that must fail when a length
 * promises more data than the stream holds, or when a record's rows disagree with its declared
 * shape.
 */
#include "quiblet/message/MessagePrimitives.h"

#include "support/QVUtilException.h"
#include "tests/common/FaultyStream.h"

#include <gtest/gtest.h>

using namespace Quorvel;
using QuorvelTest::FaultyStream;

TEST(MessagePrimitives, NumbersGoOutMostSignificantByteFirst)
{
    FaultyStream out;
    // 258 is 0x0102, so it goes out as 0, 0, 1, 2 and as 1, 2; 1.0f is 0x3F800000 and -2 is
    // 0xFFFFFFFE.
    EXPECT_TRUE(writeU32(out, 258));
    EXPECT_TRUE(writeU16(out, 258));
    EXPECT_TRUE(writeF32(out, 1.0f));
    // writeU64 takes the double 1.0 and writes its eight bytes, 0x3FF0000000000000.
    EXPECT_TRUE(writeU64(out, 1.0));
    EXPECT_TRUE(writeI32(out, -2));
    EXPECT_TRUE(writeU32Pair(out, 1, 2));
    const std::vector<uint8_t> expected = {0, 0, 1, 2, 1, 2, 0x3F, 0x80, 0, 0, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0,
                                           0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 1, 0, 0, 0, 2};
    EXPECT_EQ(out.content(), expected);

    FaultyStream in(expected);
    uint32_t u32 = 0, a = 0, b = 0, i32 = 0;
    uint16_t u16 = 0;
    float f = 0;
    double d = 0;
    // The reads run in the order the values were written, and the && chain stops at the first
    // failure.
    EXPECT_TRUE(readU32(in, u32) && readU16(in, u16) && readF32(in, f) && readU64(in, d) && readF32(in, i32) &&
                readU32Pair(in, a, b));
    EXPECT_EQ(u32, 258u);
    EXPECT_EQ(u16, 258);
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(d, 1.0);
    EXPECT_EQ(int32_t(i32), -2);
    EXPECT_EQ(a + b, 3u);
    // All 30 bytes (4 + 2 + 4 + 8 + 4 + 8) have been consumed, so even a one-byte read fails.
    EXPECT_FALSE(readU8(in, *reinterpret_cast<uint8_t*>(&a)));

    FaultyStream threeBytes;
    threeBytes.writeLimit = 3;
    // A limit of 3 bytes makes the 4-byte write fail.
    EXPECT_FALSE(writeU32(threeBytes, 1));
}

TEST(MessagePrimitives, TextsAndVectorsComeAsLongAsTheDataGoes)
{
    FaultyStream out;
    EXPECT_TRUE(writeMetadataValue(out, MetadataValue("abc")));
    // A text value goes out as type 5, then a length of 4 that counts the NUL, then the characters
    // and the NUL.
    EXPECT_EQ(out.content(), std::vector<uint8_t>({5, 0, 0, 0, 4, 'a', 'b', 'c', 0}));

    // The length must include the NUL, so a length of 0 fails. A length of 0xFFFFFFFF with only
    // two bytes behind it fails because the stream ends first.
    const struct {
        std::vector<uint8_t> bytes;
        bool ok;
    } texts[] = {
        {{0, 0, 0, 4, 'a', 'b', 'c', 0}, true},
        {{0, 0, 0, 1, 0}, true},
        {{0, 0, 0, 0}, false},                       // a length without even the NUL
        {{0xFF, 0xFF, 0xFF, 0xFF, 'a', 0}, false},   // promises 4 GB
    };
    for (const auto& t : texts) {
        FaultyStream in(t.bytes);
        std::string text;
        EXPECT_EQ(readText(in, text), t.ok);
    }

    FaultyStream vector({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1});
    std::vector<uint32_t> values;
    // The count 0xFFFFFFFF is followed by a single value. The read fails, and the capacity staying
    // at most 8192 shows the promised count was not reserved up front.
    EXPECT_FALSE(readU32Vector(vector, values));
    EXPECT_LE(values.capacity(), 8192u);
}

TEST(MessagePrimitives, MetadataRecordsRoundTrip)
{
    MetadataRecord scalar("IMAGE::XY_ORIGIN", METADATA_SHAPE_VECTOR, 2, 1);
    scalar.row(0)[0] = MetadataValue(1.5);
    scalar.row(0)[1] = MetadataValue(int16_t(-7));
    MetadataRecord noRows;   // the only record without rows
    MetadataRecord array("USER::A", METADATA_SHAPE_ARRAY, 2, 2);
    array.row(0) = {MetadataValue(uint8_t(1)), MetadataValue(uint16_t(2))};
    array.row(1) = {MetadataValue(uint32_t(3)), MetadataValue(int8_t(-4))};
    // Both records that have values are written and read back. Values are compared through
    // convertToDouble, which holds 1.5, -7 and the small integers exactly.
    for (const MetadataRecord* record : {&scalar, &array}) {
        FaultyStream out;
        ASSERT_TRUE(writeMetadataRecord(out, *record));
        FaultyStream in(out.content());
        MetadataRecord back;
        ASSERT_TRUE(readMetadataRecord(in, back));
        EXPECT_STREQ(back.name(), record->name());
        EXPECT_EQ(back.shape(), record->shape());
        EXPECT_EQ(back.columnCount(), record->columnCount());
        ASSERT_EQ(back.rowCount(), record->rowCount());
        for (uint32_t r = 0; r < back.rowCount(); ++r)
            for (uint32_t c = 0; c < back.columnCount(); ++c)
                EXPECT_EQ(back.row(r)[c].convertToDouble(), record->row(r)[c].convertToDouble());
    }
    FaultyStream noRowsOut;
    ASSERT_TRUE(writeMetadataRecord(noRowsOut, noRows));
    // With no rows, the record is a row count of 0, a key of length 1 holding only the NUL, the
    // shape byte 1 and two zero dimensions: 18 bytes.
    EXPECT_EQ(noRowsOut.content(), std::vector<uint8_t>({0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));

    FaultyStream none;
    // An empty value writes its type byte 11 and then reports false.
    EXPECT_FALSE(writeMetadataValue(none, MetadataValue()));
    EXPECT_EQ(none.content(), std::vector<uint8_t>({11}));
}

TEST(MessagePrimitives, RecordsWhoseRowsDoNotMatchTheirShapeAreRefused)
{
    // One row of one value, but declared as 2 x 2 (and then as 100000 x 100000).
    for (uint32_t declared : {2u, 100000u}) {
        std::vector<uint8_t> bytes = {0, 0, 0, 1, 0, 0, 0, 1, 1, 7,   // R = 1, V = 1, uint8 7
                                      0, 0, 0, 2, 'k', 0, 3};         // key "k", shape array
        // The declared row and column counts are appended with the most significant byte first,
        // both equal to declared. Both 2 x 2 and 100000 x 100000 therefore disagree with the
        // single row of one value.
        for (int i = 0; i < 2; ++i)
            for (int shift = 24; shift >= 0; shift -= 8)
                bytes.push_back(uint8_t(declared >> shift));
        FaultyStream in(bytes);
        MetadataRecord record;
        EXPECT_FALSE(readMetadataRecord(in, record));
    }
    // The value type byte 4, in the place where the earlier record had 1, also makes the read
    // fail.
    FaultyStream unlisted({0, 0, 0, 1, 0, 0, 0, 1, 4, 0, 0, 0, 0});
    MetadataRecord record;
    EXPECT_FALSE(readMetadataRecord(unlisted, record));
}
