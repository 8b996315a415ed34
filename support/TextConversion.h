#pragma once
// UTF-16 / UTF-8 conversion for paths and the stdio file stream. UTF-16 text is char16_t
// (wchar_t is 32-bit here).
#include <cstdint>
#include <string>

namespace Quorvel {

enum ConversionResult {
    CONVERSION_OK = 0,
    SOURCE_EXHAUSTED = 1, // the input ends inside a character
    TARGET_EXHAUSTED = 2, // the output has no room for the next character
    SOURCE_ILLEGAL = 3,
};

enum ConversionFlags {
    CONVERSION_STRICT = 0,
    CONVERSION_LENIENT = 1,
};

// Both advance *source and *target to where they stopped; on any non-OK result *source is at
// the start of the character that was not converted.
ConversionResult convertUtf16ToUtf8(const char16_t** source, const char16_t* sourceEnd, uint8_t** target,
                                    uint8_t* targetEnd, int flags);
ConversionResult convertUtf8ToUtf16(const uint8_t** source, const uint8_t* sourceEnd, char16_t** target,
                                    char16_t* targetEnd, int flags);

// Whether one sequence of 1 to 4 bytes is well formed (an encoded surrogate passes).
bool isLegalUtf8(const uint8_t* sequence, int length);

// Lenient, unchecked decoding used to open files from UTF-8 paths.
std::u16string utf8ToWide(const std::string& text);

// Whole-text helpers: strict conversion up to the first character that does not convert.
std::string utf16ToUtf8Prefix(const char16_t* text, size_t length);
std::u16string utf8ToUtf16Prefix(const char* text, size_t length);

} // namespace Quorvel

namespace Quorvel {

// Native narrow text is UTF-8 on this system; these make the native form of a UTF-8 text and
// back, keeping what converts before the first malformed character.
std::string nativeToUtf8(const char* nativeText);
std::string utf8ToNative(const char* utf8Text);

} // namespace Quorvel
