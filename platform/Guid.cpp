/*
 * Converts GUIDs to and from the braced 38-character text form. StringFromGUIDA prints the fields
 * in upper-case hexadecimal. GUIDFromStringA checks the whole shape before parsing, so its readHex
 * calls cannot fail.
 */
#include "platform/Guid.h"

#include <cstdio>

int StringFromGUIDA(REFGUID guid, char* text, int size)
{
    if (text == nullptr || size < GUID_STRING_SIZE)
        return 0;
    // The first two Data4 bytes form the fourth group and the other six the last. The output is 38
    // characters plus NUL, which the size check guarantees room for.
    std::snprintf(text, static_cast<size_t>(size), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  guid.Data1, guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2],
                  guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return GUID_STRING_SIZE;
}

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reads `digits` hexadecimal digits at text[pos].
bool readHex(const char* text, int pos, int digits, uint32_t& value)
{
    value = 0;
    for (int i = 0; i < digits; ++i) {
        int v = hexValue(text[pos + i]);
        if (v < 0)
            return false;
        // Each digit shifts in four bits: "1F" gives 0x1, then 0x1F (31).
        value = (value << 4) | static_cast<uint32_t>(v);
    }
    return true;
}

} // namespace

HRESULT GUIDFromStringA(const char* text, GUID* guid)
{
    if (text == nullptr || guid == nullptr)
        return E_INVALIDARG;
    // Check the shape first so that a short string is never read past its NUL.
    for (int i = 0; i < GUID_STRING_SIZE - 1; ++i) {
        char c = text[i];
        bool ok;
        if (i == 0)
            ok = c == '{';
        else if (i == 37)
            ok = c == '}';
        else if (i == 9 || i == 14 || i == 19 || i == 24)
            ok = c == '-';
        else
            ok = hexValue(c) >= 0;
        if (!ok)
            return CO_E_CLASSSTRING;
    }
    // This rejects text that continues past the closing brace.
    if (text[GUID_STRING_SIZE - 1] != '\0')
        return CO_E_CLASSSTRING;

    GUID g{};
    uint32_t v = 0;
    // The results are ignored because the shape check already proved every digit.
    readHex(text, 1, 8, v);
    g.Data1 = v;
    readHex(text, 10, 4, v);
    g.Data2 = static_cast<uint16_t>(v);
    readHex(text, 15, 4, v);
    g.Data3 = static_cast<uint16_t>(v);
    // Byte positions jump from 22 to 25 to step over the dash at 24.
    static const int bytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        readHex(text, bytePos[i], 2, v);
        g.Data4[i] = static_cast<uint8_t>(v);
    }
    *guid = g;
    return S_OK;
}
