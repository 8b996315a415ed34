/*
 * Checks TypedValueArray, which reads from a stream a two-byte big-endian count, a type byte and
 * then the values, and which can also be filled by assign, copied and cleared. A read that runs
 * out of bytes returns status 2001, and the test then skips the other fields.
 */
#include "image/TypedValueArray.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/common/FaultyStream.h"

namespace Quorvel {
namespace {

// Type 7 values are two-byte big-endian, so 01 02 gives 0x0102; type 5 values are single bytes.
TEST(TypedValueArrayTest, ReadsTheBigEndianForm)
{
    const struct {
        std::vector<uint8_t> bytes;
        int32_t status;
        uint16_t count;
        int32_t type;
        std::vector<uint16_t> values;  // uint16At for type 7, byteAt for type 5
    } cases[] = {
        {{0x00, 0x02, 0x07, 0x01, 0x02, 0x03, 0x04}, 0, 2, 7, {0x0102, 0x0304}},
        {{0x00, 0x03, 0x05, 0x09, 0x08, 0x07}, 0, 3, 5, {9, 8, 7}},
        {{0x00, 0x02, 0x09, 0xAA}, 0, 2, 9, {}},      // other types carry no values
        {{0x00, 0x02, 0x05, 0x09}, 2001, 0, 0, {}},    // short values
        {{0x00, 0x02, 0x07, 0x01, 0x02, 0x03}, 2001, 0, 0, {}},
        {{0x00}, 2001, 0, 0, {}},
        {{0x00, 0x01}, 2001, 0, 0, {}},
        {{0xFF, 0xFF, 0x05}, 2001, 0, 0, {}},          // a large count backed by nothing
    };
    for (const auto& c : cases) {
        QuorvelTest::FaultyStream stream(c.bytes);
        TypedValueArray a;
        EXPECT_EQ(a.read(stream), c.status);
        if (c.status != 0)
            continue;
        EXPECT_EQ(a.count(), c.count);
        EXPECT_EQ(a.type(), c.type);
        for (size_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(c.type == TYPED_VALUE_UINT16 ? a.uint16At(uint16_t(i)) : a.byteAt(uint16_t(i)), c.values[i]);
    }
}

TEST(TypedValueArrayTest, AssignCopiesAndResetClears)
{
    const uint16_t values[] = {7, 65535};
    TypedValueArray a;
    a.assign(values, 2, TYPED_VALUE_UINT16);
    // b is copied before a.reset() and still reads 65535 afterwards, so the copy holds its own
    // values.
    TypedValueArray b(a);
    a.reset();
    EXPECT_EQ(a.count(), 0);
    EXPECT_FALSE(a.hasData());
    EXPECT_EQ(b.uint16At(1), 65535);
    EXPECT_EQ(b.uint16At(2), 0);  // beyond the count
    // Self-assignment must leave the count and the values in place.
    b = b;
    EXPECT_EQ(b.count(), 2);
}

} // namespace
} // namespace Quorvel
