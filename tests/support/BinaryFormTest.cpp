/*
 * Tests the binary form through which MetadataValue and MetadataRecord are written and read with
 * writeObject and readObject, and the fixed-width helpers beneath them. Each value is a one-byte
 * type code followed by a payload, and multi-byte numbers follow the requested byte order. Texts
 * carry a four-byte length, which the cases show big-endian under both orders. Every failure, from
 * truncation to forged counts, surfaces as a QVUtilException carrying QV_STS_METADATA_IO. A record
 * whose read fails is left as it was before the read.
 */
#include "support/BinaryForm.h"
#include "support/MetadataRecord.h"
#include "support/MetadataValue.h"
#include "support/QVUtilException.h"
#include "support/StatusMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using namespace Quorvel;

namespace {

using Bytes = std::vector<unsigned char>;

// Serializes object through a string stream and returns the bytes, so cases can compare whole byte
// arrays.
Bytes written(const BinaryWritable& object, int byteOrder)
{
    std::ostringstream out;
    writeObject(out, object, byteOrder);
    const std::string s = out.str();
    return Bytes(s.begin(), s.end());
}

std::istringstream input(const Bytes& bytes)
{
    return std::istringstream(std::string(bytes.begin(), bytes.end()));
}

// Turns the exception readObject throws into its status code and returns 0 on success, so cases
// compare statuses instead of catching.
template <typename T> int readStatus(const Bytes& bytes, T& object, int byteOrder = BYTE_ORDER_BIG)
{
    auto in = input(bytes);
    try {
        readObject(in, object, byteOrder);
    } catch (const QVUtilException& e) {
        return e.code();
    }
    return 0;
}

// A one-by-one scalar record holding the 8-bit value 7. Tests use it as a known state to prove
// that a failed read leaves a record unchanged.
MetadataRecord scalarK()
{
    MetadataRecord r("K", METADATA_SHAPE_SCALAR, 1, 1);
    r.row(0)[0] = MetadataValue(uint8_t{7});
    return r;
}

} // namespace

TEST(BinaryForm, ValuesAndRecordsHaveTheDocumentedBytes)
{
    struct Case {
        const char* label;
        MetadataValue value;
        int byteOrder;
        Bytes bytes;
    };
    // Order 0 writes like big-endian. Single-byte and text payloads come out the same in both
    // orders.
    const Case cases[] = {
        {"uint16 big", MetadataValue(uint16_t{0x1234}), BYTE_ORDER_BIG, {0x02, 0x12, 0x34}},
        {"uint16 little", MetadataValue(uint16_t{0x1234}), BYTE_ORDER_LITTLE, {0x02, 0x34, 0x12}},
        {"uint16 order 0 is big", MetadataValue(uint16_t{0x1234}), 0, {0x02, 0x12, 0x34}},
        {"text big", MetadataValue("ab"), BYTE_ORDER_BIG, {0x05, 0, 0, 0, 3, 'a', 'b', 0}},
        {"text little", MetadataValue("ab"), BYTE_ORDER_LITTLE, {0x05, 0, 0, 0, 3, 'a', 'b', 0}},
        {"int32 little", MetadataValue(int32_t{-2}), BYTE_ORDER_LITTLE, {0x0A, 0xFE, 0xFF, 0xFF, 0xFF}},
        {"float", MetadataValue(1.0f), BYTE_ORDER_BIG, {0x06, 0x3F, 0x80, 0, 0}},
        {"double", MetadataValue(-2.0), BYTE_ORDER_BIG, {0x07, 0xC0, 0, 0, 0, 0, 0, 0, 0}},
        {"int8", MetadataValue(int8_t{-1}), BYTE_ORDER_BIG, {0x08, 0xFF}},
        {"none", MetadataValue(), BYTE_ORDER_BIG, {0x0B}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(written(c.value, c.byteOrder), c.bytes);
        // back starts as a different type, so a successful read must really replace it. Writing it
        // again must reproduce the bytes exactly.
        MetadataValue back(uint8_t{99});
        ASSERT_EQ(readStatus(c.bytes, back, c.byteOrder), 0);
        EXPECT_EQ(back.type(), c.value.type());
        EXPECT_EQ(written(back, c.byteOrder), c.bytes);
    }

    const Bytes k = {0, 0, 0, 1, 0, 0, 0, 1, 0x01, 0x07, 0, 0, 0, 2, 'K', 0, 0x01, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(written(scalarK(), BYTE_ORDER_BIG), k);
    MetadataRecord back;
    ASSERT_EQ(readStatus(k, back), 0);
    EXPECT_STREQ(back.name(), "K");
    EXPECT_EQ(back.shape(), METADATA_SHAPE_SCALAR);
    EXPECT_EQ(back.firstValue().asUInt8(), 7);
}

TEST(BinaryForm, RecordsOfEveryTypeRoundTripInBothOrders)
{
    MetadataRecord r("IMAGE::MIXED", METADATA_SHAPE_ARRAY, 5, 2);
    const MetadataValue values[] = {
        MetadataValue(uint8_t{1}),  MetadataValue(uint16_t{0xBEEF}), MetadataValue(uint32_t{0xDEADBEEF}),
        MetadataValue("label"),     MetadataValue(3.25f),            MetadataValue(std::nan("")),
        MetadataValue(int8_t{-8}),  MetadataValue(int16_t{-300}),    MetadataValue(int32_t{-123456}),
        MetadataValue(),
    };
    // Values fill two rows of five in order, so values[k] lands at row k/5, column k%5. For
    // example, -300 (k = 7) lands at row 1, column 2, and the none value (k = 9) at row 1, column
    // 4.
    for (uint32_t k = 0; k < 10; ++k)
        r.row(k / 5)[k % 5] = values[k];
    for (int order : {BYTE_ORDER_BIG, BYTE_ORDER_LITTLE}) {
        SCOPED_TRACE(order);
        const Bytes bytes = written(r, order);
        MetadataRecord back;
        ASSERT_EQ(readStatus(bytes, back, order), 0);
        // Comparing the rewritten bytes, not the values, lets the NaN take part, since NaN never
        // compares equal to itself.
        EXPECT_EQ(written(back, order), bytes);
        EXPECT_EQ(back.rowCount(), 2u);
        EXPECT_EQ(back.columnCount(), 5u);
        EXPECT_EQ(back.row(1)[4].type(), METADATA_NONE);
        EXPECT_STREQ(back.row(0)[3].asString(), "label");
        EXPECT_EQ(back.row(1)[2].convertToDouble(), -300.0);
        EXPECT_EQ(back.row(1)[3].convertToDouble(), -123456.0);
    }
}

TEST(BinaryForm, EveryTruncationFailsWithTheIoStatusAndLeavesTheRecordAlone)
{
    MetadataRecord r("IMAGE::TEXTS", METADATA_SHAPE_VECTOR, 2, 1);
    r.row(0)[0] = MetadataValue("north");
    r.row(0)[1] = MetadataValue(2.0);
    const Bytes full = written(r, BYTE_ORDER_BIG);
    // Every proper prefix, including the empty one, must fail with the same status. The target
    // starts as scalarK, so each check shows a failed read does not alter it.
    for (size_t length = 0; length < full.size(); ++length) {
        SCOPED_TRACE(length);
        MetadataRecord target = scalarK();
        EXPECT_EQ(readStatus(Bytes(full.begin(), full.begin() + length), target), QV_STS_METADATA_IO);
        EXPECT_STREQ(target.name(), "K");
        EXPECT_EQ(target.firstValue().asUInt8(), 7);
    }
}

TEST(BinaryForm, ForgedCountsAndCodesAreRefused)
{
    struct Case {
        const char* label;
        Bytes bytes;
        bool record; // else a single value
    };
    // Each case either claims more bytes, values or rows than follow, or uses a type code the
    // reader refuses (0, 12, 0xFF). The codes used above, up to 0x0B, read fine. A refused record
    // stays null.
    const Case cases[] = {
        {"row count 2^32-1, nothing after", {0xFF, 0xFF, 0xFF, 0xFF}, true},
        {"value count 2^32-1, one value", {0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0x0B}, true},
        {"text length 2^32-1, three bytes", {0x05, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b', 0}, false},
        {"name length 2^32-1", {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'K', 0}, true},
        {"type code 0", {0x00, 0x01}, false},
        {"type code 12", {0x0C, 0x01}, false},
        {"type code 0xFF inside a row", {0, 0, 0, 1, 0, 0, 0, 2, 0x01, 0x07, 0xFF, 0x01, 0x02}, true},
        {"row count above the rows read",
         {0, 0, 0, 1, 0, 0, 0, 1, 0x0B, 0, 0, 0, 2, 'K', 0, 0x01, 0, 0, 0, 1, 0, 0, 0, 2}, true},
        {"column count above the values read",
         {0, 0, 0, 1, 0, 0, 0, 1, 0x0B, 0, 0, 0, 2, 'K', 0, 0x02, 0, 0, 0, 3, 0, 0, 0, 1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.record) {
            MetadataRecord r;
            EXPECT_EQ(readStatus(c.bytes, r), QV_STS_METADATA_IO);
            EXPECT_TRUE(r.isNull());
        } else {
            MetadataValue v;
            EXPECT_EQ(readStatus(c.bytes, v), QV_STS_METADATA_IO);
        }
    }
}

TEST(BinaryForm, ValuesOfTypeFourAndNoneReadNoPayloadAndTextsStopAtTheirFirstNul)
{
    // A row holding an 8-bit value, a type-4 value and a type-11 value.
    const Bytes row = {0, 0, 0, 1, 0, 0, 0, 3, 0x01, 0x07, 0x04, 0x0B, 0, 0, 0, 2, 'R', 0, 0x02, 0, 0, 0, 3, 0, 0, 0, 1};
    MetadataRecord r;
    ASSERT_EQ(readStatus(row, r), 0);
    EXPECT_EQ(r.row(0)[0].asUInt8(), 7);
    // Type code 4 reads no payload and comes back as METADATA_NONE, just as the type-11 value
    // does, so the name length follows straight after.
    EXPECT_EQ(r.row(0)[1].type(), METADATA_NONE);
    EXPECT_EQ(r.row(0)[2].type(), METADATA_NONE);

    struct Case {
        Bytes bytes;
        const char* text;
    } const texts[] = {
        {{0x05, 0, 0, 0, 5, 'a', 'b', 0, 'c', 'd'}, "ab"},
        {{0x05, 0, 0, 0, 2, 'a', 'b'}, "ab"},
        {{0x05, 0, 0, 0, 0}, ""},
    };
    for (const Case& c : texts) {
        MetadataValue v;
        ASSERT_EQ(readStatus(c.bytes, v), 0);
        EXPECT_STREQ(v.asString(), c.text);
    }
}

TEST(BinaryForm, WritingToAFailedStreamThrowsTheIoStatus)
{
    std::ostringstream out;
    // With badbit set, every write fails, and writeObject must turn that into a thrown status
    // rather than return as if nothing happened.
    out.setstate(std::ios::badbit);
    int status = 0;
    try {
        writeObject(out, scalarK(), BYTE_ORDER_BIG);
    } catch (const QVUtilException& e) {
        status = e.code();
    }
    EXPECT_EQ(status, QV_STS_METADATA_IO);
}

TEST(BinaryForm, FixedWidthNumbersFollowTheByteOrder)
{
    std::ostringstream out;
    writeUInt32(out, 0x01020304, BYTE_ORDER_BIG);
    writeUInt32(out, 0x01020304, BYTE_ORDER_LITTLE);
    writeFloat64(out, 1.0, BYTE_ORDER_LITTLE);
    // The explicit length of 16 is needed because the expected bytes contain NULs, which would end
    // a plain C string.
    EXPECT_EQ(out.str(), std::string("\x01\x02\x03\x04\x04\x03\x02\x01\0\0\0\0\0\0\xF0\x3F", 16));

    std::istringstream in(out.str());
    uint32_t a, b;
    double d;
    readUInt32(in, a, BYTE_ORDER_BIG);
    readUInt32(in, b, BYTE_ORDER_LITTLE);
    readFloat64(in, d, BYTE_ORDER_LITTLE);
    EXPECT_EQ(a, 0x01020304u);
    EXPECT_EQ(b, 0x01020304u);
    EXPECT_EQ(d, 1.0);

    // Both reads take the same stream in turn: four bytes big-endian, then four little-endian, and
    // each gives 7.
    std::istringstream lengths(std::string("\0\0\0\x07\x07\0\0\0", 8));
    EXPECT_EQ(readLength32(lengths, "", BYTE_ORDER_BIG), 7u);
    EXPECT_EQ(readLength32(lengths, "", BYTE_ORDER_LITTLE), 7u);

    uint32_t word = 0x11223344;
    swapBytes32(&word);
    EXPECT_EQ(word, 0x44332211u);
}

TEST(BinaryForm, AFailedLengthReadDescribesItselfOnlyWhenGivenADescription)
{
    StatusMessageContext context;
    // Installs a context that collects status messages for the test and puts the previous one back
    // at the end.
    StatusMessageContext* previous = installStatusMessageContext(&context);
    for (const char* description : {"", "band names"}) {
        SCOPED_TRACE(description);
        context.current.reset();
        std::istringstream shortInput(std::string("\0\0", 2));
        int status = 0;
        try {
            readLength32(shortInput, description, BYTE_ORDER_BIG);
        } catch (const QVUtilException& e) {
            status = e.code();
        }
        EXPECT_EQ(status, QV_STS_METADATA_IO);
        // An empty description yields no status message at all. A nonempty one yields a message
        // with two records, the second being the description text.
        if (description[0] == '\0') {
            EXPECT_FALSE(context.current);
        } else {
            ASSERT_TRUE(context.current);
            EXPECT_EQ(context.current->code(), QV_STS_METADATA_IO);
            ASSERT_EQ(context.current->recordCount(), 2);
            EXPECT_STREQ(static_cast<const RecordString&>(context.current->record(1)).text(), "band names");
        }
    }
    installStatusMessageContext(previous);
}

TEST(BinaryForm, LongTextsArriveWhole)
{
    // A 100000-byte text must arrive complete, and the same bytes minus the last one must fail
    // rather than yield a shorter text.
    const std::string text(100000, 'x');
    const Bytes bytes = written(MetadataValue(text.c_str()), BYTE_ORDER_BIG);
    MetadataValue back;
    ASSERT_EQ(readStatus(bytes, back), 0);
    EXPECT_EQ(back.asString(), text);
    EXPECT_EQ(readStatus(Bytes(bytes.begin(), bytes.end() - 1), back), QV_STS_METADATA_IO);
}
