/*
 * Checks the UTF-16/UTF-8 converters in both directions and the helpers around them. It covers
 * five things: characters of one to four UTF-8 bytes round-trip, a full target stops conversion
 * before a character rather than inside it, strict and lenient modes part ways on ill-formed
 * input, isLegalUtf8 judges single sequences, and utf8ToWide and nativeToUtf8 deal with bad bytes
 * as each case shows. Two helpers wrap the pointer-advancing converters, so each case only states
 * its input, target room and flags, and reads back how many source units were consumed.
 */
#include "support/TextConversion.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Quorvel;

namespace {

struct RoundTripCase {
    std::u16string utf16;
    std::vector<uint8_t> utf8;
};

// Gives the converter `room` zeroed bytes and lets it advance both pointers. It then trims out to
// what was written and reports how far the source pointer moved. The result code is passed
// through, so a partial conversion still leaves the written prefix in out.
ConversionResult toUtf8(const std::u16string& in, std::vector<uint8_t>& out, size_t room, int flags,
                        size_t* consumed = nullptr)
{
    out.assign(room, 0);
    const char16_t* s = in.data();
    uint8_t* t = out.data();
    ConversionResult r = convertUtf16ToUtf8(&s, in.data() + in.size(), &t, out.data() + room, flags);
    out.resize(static_cast<size_t>(t - out.data()));
    if (consumed)
        *consumed = static_cast<size_t>(s - in.data());
    return r;
}

// Works like toUtf8 in the other direction; here room counts UTF-16 units, so a character above
// U+FFFF needs two of them.
ConversionResult toUtf16(const std::vector<uint8_t>& in, std::u16string& out, size_t room, int flags,
                         size_t* consumed = nullptr)
{
    out.assign(room, 0);
    const uint8_t* s = in.data();
    char16_t* t = out.data();
    ConversionResult r = convertUtf8ToUtf16(&s, in.data() + in.size(), &t, out.data() + room, flags);
    out.resize(static_cast<size_t>(t - out.data()));
    if (consumed)
        *consumed = static_cast<size_t>(s - in.data());
    return r;
}

} // namespace

TEST(TextConversion, CharactersOfEveryLengthRoundTrip)
{
    const RoundTripCase cases[] = {
        {u"A", {0x41}},
        {u"\u00E9", {0xC3, 0xA9}},
        {u"\u20AC", {0xE2, 0x82, 0xAC}},
        {u"\U0001F600", {0xF0, 0x9F, 0x98, 0x80}},
        {u"a\u00E9\u20AC\U0001F600z", {0x61, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80, 0x7A}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> utf8;
        // A room of 16 is more than the longest case needs (11 bytes), so a full target cannot be
        // what stops these conversions.
        ASSERT_EQ(toUtf8(c.utf16, utf8, 16, CONVERSION_STRICT), CONVERSION_OK);
        EXPECT_EQ(utf8, c.utf8);
        std::u16string back;
        ASSERT_EQ(toUtf16(utf8, back, 16, CONVERSION_STRICT), CONVERSION_OK);
        EXPECT_EQ(back, c.utf16);
    }
}

TEST(TextConversion, ShortTargetStopsBeforeTheCharacter)
{
    std::vector<uint8_t> utf8;
    size_t consumed = 0;
    // 'a' and 'b' take 2 of the 4 bytes, and the euro sign needs 3 while only 2 remain, so the
    // converter stops before it, writes none of its bytes and leaves the source at index 2.
    EXPECT_EQ(toUtf8(u"ab\u20AC", utf8, 4, CONVERSION_STRICT, &consumed), TARGET_EXHAUSTED);
    EXPECT_EQ(utf8, (std::vector<uint8_t>{'a', 'b'}));
    EXPECT_EQ(consumed, 2u);

    std::u16string utf16;
    // 'x' takes one of the 2 units; U+1F600 needs a surrogate pair and only one unit is left, so
    // the pair is not split and the source stays at byte 1.
    EXPECT_EQ(toUtf16({'x', 0xF0, 0x9F, 0x98, 0x80}, utf16, 2, CONVERSION_STRICT, &consumed), TARGET_EXHAUSTED);
    EXPECT_EQ(utf16, u"x");
    EXPECT_EQ(consumed, 1u);
}

TEST(TextConversion, Utf16IllFormedUnits)
{
    struct Case {
        std::u16string in;
        ConversionResult strict;
        ConversionResult lenient;
        // How far the strict conversion got: in each case it stops right after 'a', at the
        // offending unit.
        size_t strictConsumed;
    };
    const Case cases[] = {
        {u"a\xD800", SOURCE_EXHAUSTED, SOURCE_EXHAUSTED, 1},  // high surrogate last
        {u"a\xD800x", SOURCE_ILLEGAL, CONVERSION_OK, 1},      // unpaired high surrogate
        {u"a\xDC00", SOURCE_ILLEGAL, CONVERSION_OK, 1},       // lone low surrogate
        {u"a\xFFFE", SOURCE_ILLEGAL, CONVERSION_OK, 1},
        {u"a\xFFFF", SOURCE_ILLEGAL, CONVERSION_OK, 1},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> out;
        size_t consumed = 0;
        EXPECT_EQ(toUtf8(c.in, out, 16, CONVERSION_STRICT, &consumed), c.strict);
        EXPECT_EQ(consumed, c.strictConsumed);
        // Lenient output and consumed count are not checked here; a high surrogate at the very end
        // still gives SOURCE_EXHAUSTED in lenient mode, unlike the other ill-formed units.
        EXPECT_EQ(toUtf8(c.in, out, 16, CONVERSION_LENIENT), c.lenient);
    }
    // Lenient mode encodes a lone surrogate as it is.
    std::vector<uint8_t> out;
    ASSERT_EQ(toUtf8(u"\xDC00", out, 8, CONVERSION_LENIENT), CONVERSION_OK);
    // These three bytes are the ordinary three-byte UTF-8 form of the value U+DC00.
    EXPECT_EQ(out, (std::vector<uint8_t>{0xED, 0xB0, 0x80}));
}

TEST(TextConversion, Utf8IllFormedSequences)
{
    struct Case {
        std::vector<uint8_t> in;
        ConversionResult strict;
        ConversionResult lenient;
        std::u16string lenientOut;
    };
    // Lenient mode replaces a well-shaped but disallowed value (encoded surrogate, U+FFFF) with
    // U+FFFD, but still stops on the structural problems the comments name.
    const Case cases[] = {
        {{'a', 0xED, 0xA0, 0x80}, SOURCE_ILLEGAL, CONVERSION_OK, u"a\xFFFD"},  // encoded surrogate
        {{'a', 0xEF, 0xBF, 0xBF}, SOURCE_ILLEGAL, CONVERSION_OK, u"a\xFFFD"},  // U+FFFF
        {{'a', 0xE2, 0x82}, SOURCE_EXHAUSTED, SOURCE_EXHAUSTED, u"a"},        // cut short
        {{'a', 0xC0, 0x80}, SOURCE_ILLEGAL, SOURCE_ILLEGAL, u"a"},            // over-long
        {{'a', 0xF5, 0x80, 0x80, 0x80}, SOURCE_ILLEGAL, SOURCE_ILLEGAL, u"a"}, // above U+10FFFF
        {{'a', 0x80}, SOURCE_ILLEGAL, SOURCE_ILLEGAL, u"a"},                  // stray trailing byte
        {{'a', 0xE0, 0x80, 0x80}, SOURCE_ILLEGAL, SOURCE_ILLEGAL, u"a"},
    };
    for (const auto& c : cases) {
        std::u16string out;
        size_t consumed = 0;
        EXPECT_EQ(toUtf16(c.in, out, 8, CONVERSION_STRICT, &consumed), c.strict);
        EXPECT_EQ(consumed, 1u) << "the source stops at the unconverted sequence";
        EXPECT_EQ(toUtf16(c.in, out, 8, CONVERSION_LENIENT), c.lenient);
        // out holds what the lenient call wrote, since that call was the last to fill it.
        EXPECT_EQ(out, c.lenientOut);
    }
}

TEST(TextConversion, IsLegalUtf8)
{
    struct Case {
        std::vector<uint8_t> seq;
        bool legal;
    };
    // isLegalUtf8 accepts 0xED 0xA0 0x80, the encoded surrogate that strict conversion rejects,
    // and refuses a sequence whose trailing byte is not a continuation byte, such as 0x2C.
    const Case cases[] = {
        {{0x41}, true},           {{0x80}, false},          {{0xC1, 0x80}, false},
        {{0xC2, 0x80}, true},     {{0xC2, 0xC0}, false},    {{0xE0, 0x9F, 0x80}, false},
        {{0xE0, 0xA0, 0x80}, true}, {{0xED, 0xA0, 0x80}, true}, {{0xF0, 0x8F, 0x80, 0x80}, false},
        {{0xF0, 0x90, 0x80, 0x80}, true}, {{0xF4, 0x8F, 0xBF, 0xBF}, true}, {{0xF4, 0x90, 0x80, 0x80}, false},
        {{0xF5, 0x80, 0x80, 0x80}, false}, {{0xE2, 0x82, 0x2C}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isLegalUtf8(c.seq.data(), static_cast<int>(c.seq.size())), c.legal) << int(c.seq[0]);
    const uint8_t five[] = {0xF8, 0x80, 0x80, 0x80, 0x80};
    // A five-byte lead is refused even though all four trailing bytes are continuation bytes.
    EXPECT_FALSE(isLegalUtf8(five, 5));
}

TEST(TextConversion, Utf8ToWideIsLenient)
{
    struct Case {
        std::string in;
        std::u16string out;
    };
    const Case cases[] = {
        {"abc", u"abc"},
        {"\xC3\xA9\xF0\x9F\x98\x80", u"\u00E9\U0001F600"},
        {"a\x80z", u"a\x0080z"},              // a stray trailing byte is its own unit
        {"a\xE2\x82", u"a"},                  // cut short: the conversion ends
        {"a\xF7\xBF\xBF\xBFz", u"az"},         // above U+10FFFF: dropped
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8ToWide(c.in), c.out);
}

TEST(TextConversion, NativeTextKeepsTheWellFormedPrefix)
{
    EXPECT_EQ(nativeToUtf8("plain/\xC3\xA9t\xC3\xA9"), "plain/\xC3\xA9t\xC3\xA9");
    // The literal is split so that \xFF is not read together with "cd" as one hex escape;
    // conversion stops at 0xFF and keeps only "ab".
    EXPECT_EQ(nativeToUtf8("ab\xFF" "cd"), "ab");
    // A null pointer gives an empty string.
    EXPECT_EQ(nativeToUtf8(nullptr), "");
}
