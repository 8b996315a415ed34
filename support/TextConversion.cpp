/*
 * Converts between UTF-16 and UTF-8 one character at a time, moving caller-owned source and target
 * cursors so callers learn where and why conversion stopped. The strict flag decides whether
 * unpaired surrogates and the two non-characters stop conversion; leniently they pass through to
 * UTF-8, or become U+FFFD on the way to UTF-16. The prefix helpers size a worst-case buffer,
 * convert strictly and trim to what was written, and nativeToUtf8 chains both through UTF-16,
 * dropping everything from the first malformed character on.
 */
#include "support/TextConversion.h"

#include <cstring>

namespace Quorvel {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kMaxBmp = 0xFFFF;
constexpr char32_t kMaxLegal = 0x10FFFF;
constexpr char32_t kHighFirst = 0xD800, kHighLast = 0xDBFF;
constexpr char32_t kLowFirst = 0xDC00, kLowLast = 0xDFFF;

// Indexed by the number of bytes a character takes; the encoder ORs it into the lead byte.
constexpr uint8_t kFirstByteMark[7] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

// Trailing bytes implied by a lead byte (0xC0.. 1, 0xE0.. 2, 0xF0.. 3, 0xF8.. 4, 0xFC.. 5).
int trailingBytes(uint8_t lead)
{
    // Continuation bytes 0x80 to 0xBF also give 0, so a stray one is checked as a one-byte
    // sequence, which isLegalUtf8 rejects.
    if (lead < 0xC0)
        return 0;
    if (lead < 0xE0)
        return 1;
    if (lead < 0xF0)
        return 2;
    if (lead < 0xF8)
        return 3;
    if (lead < 0xFC)
        return 4;
    return 5;
}

bool isNonCharacter(char32_t c)
{
    return c == 0xFFFE || c == 0xFFFF;
}

} // namespace

ConversionResult convertUtf16ToUtf8(const char16_t** source, const char16_t* sourceEnd, uint8_t** target,
                                    uint8_t* targetEnd, int flags)
{
    ConversionResult result = CONVERSION_OK;
    const char16_t* s = *source;
    uint8_t* t = *target;
    while (s < sourceEnd) {
        const char16_t* start = s;
        char32_t c = *s++;
        if (c >= kHighFirst && c <= kHighLast) {
            // A high surrogate as the last unit is reported as exhausted, not illegal, and the
            // cursor stays before it so more input can be supplied.
            if (s == sourceEnd) {
                s = start;
                result = SOURCE_EXHAUSTED;
                break;
            }
            char32_t c2 = *s;
            if (c2 >= kLowFirst && c2 <= kLowLast) {
                // Example: D83D DE00 gives (0x3D << 10) + 0x200 + 0x10000 = 0x1F600.
                c = ((c - kHighFirst) << 10) + (c2 - kLowFirst) + 0x10000;
                ++s;
            } else if (flags == CONVERSION_STRICT) {
                s = start;
                result = SOURCE_ILLEGAL;
                break;
            }
        } else if (flags == CONVERSION_STRICT && ((c >= kLowFirst && c <= kLowLast) || isNonCharacter(c))) {
            s = start;
            result = SOURCE_ILLEGAL;
            break;
        }
        int bytes = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        // The whole character must fit; a partial character is never written.
        if (targetEnd - t < bytes) {
            s = start;
            result = TARGET_EXHAUSTED;
            break;
        }
        // Bytes are written back to front: each continuation byte takes the low six bits with 10
        // on top, and the lead byte gets the length mark. Example: U+00E9 gives A9, then 0x03 |
        // 0xC0 = C3.
        t += bytes;
        uint8_t* p = t;
        switch (bytes) {
        case 4: *--p = static_cast<uint8_t>((c | 0x80) & 0xBF); c >>= 6; [[fallthrough]];
        case 3: *--p = static_cast<uint8_t>((c | 0x80) & 0xBF); c >>= 6; [[fallthrough]];
        case 2: *--p = static_cast<uint8_t>((c | 0x80) & 0xBF); c >>= 6; [[fallthrough]];
        case 1: *--p = static_cast<uint8_t>(c | kFirstByteMark[bytes]);
        }
    }
    *source = s;
    *target = t;
    return result;
}

bool isLegalUtf8(const uint8_t* sequence, int length)
{
    if (sequence == nullptr || length < 1 || length > 4)
        return false;
    const uint8_t* p = sequence + length;
    uint8_t a;
    switch (length) {
    case 4:
        if ((a = *--p) < 0x80 || a > 0xBF)
            return false;
        [[fallthrough]];
    case 3:
        if ((a = *--p) < 0x80 || a > 0xBF)
            return false;
        [[fallthrough]];
    case 2:
        if ((a = *--p) > 0xBF)
            return false;
        // The lower bound of the second byte depends on the lead: E0 and F0 exclude overlong forms
        // and F4 excludes values above U+10FFFF.
        switch (sequence[0]) {
        case 0xE0: if (a < 0xA0) return false; break;
        case 0xF0: if (a < 0x90) return false; break;
        case 0xF4: if (a > 0x8F) return false; break;
        default: if (a < 0x80) return false;
        }
        [[fallthrough]];
    case 1:
        // Bytes 0x80 to 0xC1 cannot start a sequence: they are continuation bytes or leads of
        // overlong two-byte forms.
        if (sequence[0] >= 0x80 && sequence[0] < 0xC2)
            return false;
    }
    return sequence[0] <= 0xF4;
}

ConversionResult convertUtf8ToUtf16(const uint8_t** source, const uint8_t* sourceEnd, char16_t** target,
                                    char16_t* targetEnd, int flags)
{
    ConversionResult result = CONVERSION_OK;
    const uint8_t* s = *source;
    char16_t* t = *target;
    while (s < sourceEnd) {
        const int extra = trailingBytes(*s);
        // The sequence would run past the end; the cursor stays at its lead byte.
        if (extra >= sourceEnd - s) {
            result = SOURCE_EXHAUSTED;
            break;
        }
        if (!isLegalUtf8(s, extra + 1)) {
            result = SOURCE_ILLEGAL;
            break;
        }
        // Legal sequences are at most 4 bytes long, so only these masks are needed.
        static constexpr char32_t kOffsets[4] = {0x00000000, 0x00003080, 0x000E2080, 0x03C82080};
        char32_t c = 0;
        for (int i = 0; i <= extra; ++i) {
            c = (c << 6) + s[i];
        }
        // Subtracting the offset removes the marker bits the loop summed in. Example: C3 A9 gives
        // (0xC3 << 6) + 0xA9 = 0x3169, minus 0x3080 = 0xE9.
        c -= kOffsets[extra];
        // Encoded surrogates pass isLegalUtf8 and are caught here.
        const bool illegal = (c >= kHighFirst && c <= kLowLast) || isNonCharacter(c) || c > kMaxLegal;
        if (illegal && flags == CONVERSION_STRICT) {
            result = SOURCE_ILLEGAL;
            break;
        }
        if (illegal)
            c = kReplacement;
        const int units = c > kMaxBmp ? 2 : 1;
        if (targetEnd - t < units) {
            result = TARGET_EXHAUSTED;
            break;
        }
        if (units == 2) {
            c -= 0x10000;
            *t++ = static_cast<char16_t>((c >> 10) + kHighFirst);
            *t++ = static_cast<char16_t>((c & 0x3FF) + kLowFirst);
        } else {
            *t++ = static_cast<char16_t>(c);
        }
        // The cursor advances only after output is written, so on any break it still points at the
        // unconverted character's lead byte.
        s += extra + 1;
    }
    *source = s;
    *target = t;
    return result;
}

std::u16string utf8ToWide(const std::string& text)
{
    // Six entries, since this decoder also accepts five- and six-byte lead forms.
    static constexpr char32_t kOffsets[6] = {0x00000000, 0x00003080, 0x000E2080,
                                             0x03C82080, 0xFA082080, 0x82082080};
    std::u16string out;
    // The unit count never exceeds the byte count, as a four-byte character becomes two units.
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const uint8_t* end = s + text.size();
    while (s < end) {
        const int extra = trailingBytes(*s);
        // A truncated last sequence ends decoding; values above U+10FFFF are skipped, and a stray
        // continuation byte becomes a unit of its own value.
        if (extra >= end - s)
            break;
        char32_t c = 0;
        for (int i = 0; i <= extra; ++i)
            c = (c << 6) + s[i];
        c -= kOffsets[extra];
        s += extra + 1;
        if (c > kMaxLegal)
            continue;
        if (c > kMaxBmp) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>((c >> 10) + kHighFirst));
            out.push_back(static_cast<char16_t>((c & 0x3FF) + kLowFirst));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::string utf16ToUtf8Prefix(const char16_t* text, size_t length)
{
    if (text == nullptr)
        return {};
    // Three bytes per unit is the worst case: a BMP character takes at most three bytes and a
    // surrogate pair four. The extra byte is kept out of the target range.
    std::string out(3 * length + 1, '\0');
    const char16_t* s = text;
    auto* t = reinterpret_cast<uint8_t*>(out.data());
    // The result is ignored; trimming to what was written ends the text at the first illegal or
    // truncated character.
    convertUtf16ToUtf8(&s, text + length, &t, t + out.size() - 1, CONVERSION_STRICT);
    out.resize(static_cast<size_t>(t - reinterpret_cast<uint8_t*>(out.data())));
    return out;
}

std::u16string utf8ToUtf16Prefix(const char* text, size_t length)
{
    if (text == nullptr)
        return {};
    // Each UTF-8 byte yields at most one UTF-16 unit.
    std::u16string out(length + 1, u'\0');
    const auto* s = reinterpret_cast<const uint8_t*>(text);
    char16_t* t = out.data();
    convertUtf8ToUtf16(&s, s + length, &t, t + out.size() - 1, CONVERSION_STRICT);
    out.resize(static_cast<size_t>(t - out.data()));
    return out;
}

} // namespace Quorvel

namespace Quorvel {

std::string nativeToUtf8(const char* nativeText)
{
    if (nativeText == nullptr)
        return {};
    // Round-tripping through strict conversion keeps only the well-formed prefix.
    std::u16string wide = utf8ToUtf16Prefix(nativeText, std::strlen(nativeText));
    return utf16ToUtf8Prefix(wide.data(), wide.size());
}

std::string utf8ToNative(const char* utf8Text)
{
    // Both forms are UTF-8, so the same prefix filter serves both directions.
    return nativeToUtf8(utf8Text);
}

} // namespace Quorvel
