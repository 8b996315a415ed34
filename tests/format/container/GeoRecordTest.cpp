/*
 * Checks that GeoRecord reads a flag byte followed only by the fields its bits announce. It also
 * checks that short or malformed input gets its own status, that typed value arrays are
 * deep-copied and cleared, and that readGeoRecord finds the record in an image's data object.
 * Payloads are built by hand: numbers as big-endian IEEE doubles joined behind a flag byte, then
 * read through a FaultyStream.
 */
#include "format/container/GeoRecord.h"

#include "format/container/ContainerStatus.h"
#include "format/container/ImageContainer.h"
#include "tools/writers/ContainerBuilder.h"
#include "tests/common/FaultyStream.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <vector>

using namespace Quorvel;
using QuorvelTest::FaultyStream;

namespace {

using Bytes = std::vector<uint8_t>;

void appendDouble(Bytes& out, double v)
{
    // The bit pattern goes out most significant byte first, so each double takes eight bytes in
    // big-endian order.
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    for (int i = 7; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

// Six doubles, 48 bytes, in the order the position fields are checked: x and y origin, x and y
// end, x and y resolution.
Bytes positionBytes()
{
    Bytes out;
    for (double v : {100.0, 200.0, 163.0, 137.0, 1.0, -1.0})
        appendDouble(out, v);
    return out;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

int readFrom(const Bytes& bytes, GeoRecord& record)
{
    FaultyStream stream(bytes);
    return record.read(stream);
}

} // namespace

TEST(GeoRecord, ReadsTheFieldsItsFlagsAnnounce)
{
    GeoRecord r;
    EXPECT_EQ(readFrom({0x00}, r), 0);
    // Flag byte 0 announces nothing, so a single byte is a complete record.
    EXPECT_FALSE(r.present || r.hasExtraWord || r.hasTransparentValue || r.hasNoDataValue);

    EXPECT_EQ(readFrom(cat({{0x01}, positionBytes()}), r), 0);
    EXPECT_TRUE(r.present);
    EXPECT_EQ(r.xOrigin, 100.0);
    EXPECT_EQ(r.yOrigin, 200.0);
    EXPECT_EQ(r.xEnd, 163.0);
    EXPECT_EQ(r.yEnd, 137.0);
    EXPECT_EQ(r.xResolution, 1.0);
    EXPECT_EQ(r.yResolution, -1.0);

    // With flags 0x0F the fields come in bit order: position, a four-byte extra word, then two
    // typed values. Each typed value is a two-byte count, a type code and the values. Here that is
    // three single bytes under code 5, then two 16-bit values under code 7.
    EXPECT_EQ(readFrom(cat({{0x0F}, positionBytes(), {0xCA, 0xFE, 0xF0, 0x0D}, {0, 3, 5, 1, 2, 3},
                            {0, 2, 7, 0x12, 0x34, 0xAB, 0xCD}}),
                       r),
              0);
    EXPECT_TRUE(r.hasExtraWord);
    EXPECT_EQ(r.extraWord, 0xCAFEF00Du);
    ASSERT_TRUE(r.hasTransparentValue && r.transparentValue);
    EXPECT_EQ(r.transparentValue->type(), TYPED_VALUE_BYTES);
    EXPECT_EQ(r.transparentValue->byteAt(2), 3);
    ASSERT_TRUE(r.hasNoDataValue && r.noDataValue);
    // Index 1 is the second 16-bit value, built from its two bytes high first.
    EXPECT_EQ(r.noDataValue->uint16At(1), 0xABCD);
}

TEST(GeoRecord, ShortOrMalformedPayloadsGiveTheirStatus)
{
    const Bytes position = positionBytes();
    // DB_STS_READ is the status where the bytes run out. DB_STS_MALFORMED is the status where the
    // flag byte sets a bit above 0x08, even with a full position behind it. 40 bytes hold only
    // five of the six numbers.
    struct Case {
        const char* label;
        Bytes bytes;
        int status;
    } const cases[] = {
        {"empty", {}, DB_STS_READ},
        {"six numbers cut to 40 bytes", cat({{0x01}, Bytes(position.begin(), position.begin() + 40)}), DB_STS_READ},
        {"flag 0x10", {0x10}, DB_STS_MALFORMED},
        {"flag 0xFF", cat({{0xFF}, position}), DB_STS_MALFORMED},
        {"extra word cut short", {0x02, 0xCA, 0xFE}, DB_STS_READ},
        {"transparent value cut short", {0x04, 0x00, 0x02, 0x05, 0x09}, DB_STS_READ},
        {"no-data value missing", {0x0C, 0x00, 0x01, 0x05, 0x09}, DB_STS_READ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        GeoRecord r;
        EXPECT_EQ(readFrom(c.bytes, r), c.status);
    }
}

TEST(GeoRecord, CopyFromCopiesValueArraysAndClearForgetsThem)
{
    GeoRecord source;
    // Flags 0x06: extra word 9, then a transparent value of count 1, code 5, byte 42.
    ASSERT_EQ(readFrom({0x06, 0, 0, 0, 9, 0, 1, 5, 42}, source), 0);
    GeoRecord copy;
    // A no-data value left in the target must not survive copyFrom, which takes on the source's
    // lack of one.
    copy.noDataValue = std::make_unique<TypedValueArray>();
    copy.hasNoDataValue = true;
    copy.copyFrom(source);
    EXPECT_TRUE(copy.hasExtraWord);
    EXPECT_EQ(copy.extraWord, 9u);
    ASSERT_TRUE(copy.transparentValue);
    // The array is duplicated rather than shared.
    EXPECT_NE(copy.transparentValue.get(), source.transparentValue.get());
    EXPECT_EQ(copy.transparentValue->byteAt(0), 42);
    EXPECT_FALSE(copy.hasNoDataValue);
    EXPECT_FALSE(copy.noDataValue);

    copy.set(1, 2, 3, 4, 5, 6);
    EXPECT_TRUE(copy.present);
    EXPECT_EQ(copy.yResolution, 6.0);
    // clear zeroes the numbers and drops the arrays as well as the presence flags.
    copy.clear();
    EXPECT_FALSE(copy.present || copy.hasExtraWord || copy.hasTransparentValue);
    EXPECT_FALSE(copy.transparentValue);
    EXPECT_EQ(copy.xOrigin, 0.0);
}

TEST(GeoRecord, ComesFromTheImagesDataObjectWhenThereIsOne)
{
    ContainerBuilder b;
    b.imageInfo(0, {}).imageInfo(1, {}).data(3, 0, 1, cat({{0x03}, positionBytes(), {0, 0, 0, 7}})).data(3, 0, 2, {0x10});
    auto stream = memoryStreamOf(b.bytes());
    StreamImageContainer container(stream.get(), true);
    ASSERT_EQ(container.open(), 0);

    GeoRecord r;
    r.extraWord = 99;
    bool present = true;
    // Image 0 has no data object, yet the call returns 0. It sets present false and leaves the
    // record untouched, which the preset 99 shows.
    EXPECT_EQ(readGeoRecord(container, 0, present, r), 0);
    EXPECT_FALSE(present);
    EXPECT_EQ(r.extraWord, 99u);

    EXPECT_EQ(readGeoRecord(container, 1, present, r), 0);
    EXPECT_TRUE(present);
    EXPECT_TRUE(r.present);
    EXPECT_EQ(r.yOrigin, 200.0);
    EXPECT_EQ(r.extraWord, 7u);

    GeoRecord bad;
    // A found but malformed object returns the read error while present stays true.
    EXPECT_EQ(readGeoRecord(container, 2, present, bad), DB_STS_MALFORMED);
    EXPECT_TRUE(present);
}
