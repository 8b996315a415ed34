/*
 * Tests the typed accessors of MetadataValue. Each accessor either returns the held number
 * converted or throws QVUtilException with QV_STS_METADATA_TYPE. statusOf turns that throw into
 * its code, so table rows can state which accessors must fail. The file also checks the raw
 * eight-byte payload layout and that text is copied into the value rather than referenced.
 */
#include "support/MetadataValue.h"
#include "support/QVUtilException.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>

using namespace Quorvel;

namespace {

// Returns the code of a thrown QVUtilException, or 0 when f returns normally; other exceptions
// pass through.
int statusOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const QVUtilException& e) {
        return e.code();
    }
    return 0;
}

struct ConversionCase {
    const char* label;
    MetadataValue value;
    int32_t type;
    std::optional<uint32_t> asUInt8, asUInt16, asUInt32; // empty: throws 5004
    std::optional<double> asDouble;
};

} // namespace

TEST(MetadataValue, ConvertsOnlyBetweenCompatibleTypes)
{
    // Each row lists the accessors that must succeed. Unsigned sources answer the unsigned
    // accessors at least as wide as themselves, signed sources answer none of the unsigned ones,
    // every number answers asDouble, and text and none answer none of them.
    const ConversionCase cases[] = {
        {"uint8", MetadataValue(uint8_t{200}), METADATA_UINT8, 200, 200, 200, 200.0},
        {"uint16", MetadataValue(uint16_t{60000}), METADATA_UINT16, {}, 60000, 60000, 60000.0},
        {"uint32 above 2^31", MetadataValue(uint32_t{3000000000u}), METADATA_UINT32, {}, {}, 3000000000u, 3e9},
        {"int8", MetadataValue(int8_t{-7}), METADATA_SINT8, {}, {}, {}, -7.0},
        {"int16", MetadataValue(int16_t{-5}), METADATA_SINT16, {}, {}, {}, -5.0},
        {"int32", MetadataValue(int32_t{-70000}), METADATA_SINT32, {}, {}, {}, -70000.0},
        {"float", MetadataValue(1.5f), METADATA_FLOAT32, {}, {}, {}, 1.5},
        {"double", MetadataValue(-0.25), METADATA_FLOAT64, {}, {}, {}, -0.25},
        {"text", MetadataValue("12"), METADATA_STRING, {}, {}, {}, {}},
        {"none", MetadataValue(), METADATA_NONE, {}, {}, {}, {}},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.label);
        const MetadataValue& v = c.value;
        EXPECT_EQ(v.type(), c.type);
        // Compares when a value is expected and otherwise requires the QV_STS_METADATA_TYPE throw;
        // all accessors return through double, so one helper serves them all.
        auto check = [](std::optional<double> expected, const std::function<double()>& get) {
            if (expected) {
                EXPECT_EQ(get(), *expected);
            } else {
                EXPECT_EQ(statusOf([&] { get(); }), QV_STS_METADATA_TYPE);
            }
        };
        // Lifts the uint32 expectations to double; 3000000000 is exact in a double, so nothing is
        // lost.
        auto widen = [](std::optional<uint32_t> u) { return u ? std::optional<double>(*u) : std::nullopt; };
        check(widen(c.asUInt8), [&] { return double(v.asUInt8()); });
        check(widen(c.asUInt16), [&] { return double(v.asUInt16()); });
        check(widen(c.asUInt32), [&] { return double(v.asUInt32()); });
        check(c.asDouble, [&] { return v.asDouble(); });
        // convertToDouble must agree with asDouble on every row, including the failures.
        check(c.asDouble, [&] { return v.convertToDouble(); });
        // Only string values answer asString; every other type throws.
        if (c.type != METADATA_STRING) {
            EXPECT_EQ(statusOf([&] { v.asString(); }), QV_STS_METADATA_TYPE);
        }
    }
}

TEST(MetadataValue, PayloadHoldsTheNumberAtItsNaturalWidthFromTheFirstByte)
{
    const uint16_t word = 0x1234;
    const MetadataValue v(word);
    unsigned char expected[8] = {};
    // The expected payload is the uint16 bytes at offset 0 in native order, with the remaining six
    // bytes zero.
    std::memcpy(expected, &word, sizeof word);
    EXPECT_EQ(std::memcmp(v.payload(), expected, 8), 0);

    const MetadataValue d(2.5);
    double back;
    // A double fills all eight bytes and is read back bit for bit.
    std::memcpy(&back, d.payload(), 8);
    EXPECT_EQ(back, 2.5);
}

TEST(MetadataValue, TextIsCopiedAndANullTextIsEmpty)
{
    char text[] = "north";
    MetadataValue v(text);
    // Changing the source buffer after construction must not show in the value.
    text[0] = 'N';
    EXPECT_STREQ(v.asString(), "north");
    // A null pointer makes an empty string value, not an error.
    EXPECT_STREQ(MetadataValue(static_cast<const char*>(nullptr)).asString(), "");

    MetadataValue copy(uint8_t{1});
    copy = v;
    EXPECT_STREQ(copy.asString(), "north");
    // clear turns the value back to METADATA_NONE, after which asString throws again.
    copy.clear();
    EXPECT_EQ(copy.type(), METADATA_NONE);
    EXPECT_EQ(statusOf([&] { copy.asString(); }), QV_STS_METADATA_TYPE);
}
