#pragma once
// Globally unique identifiers in the Windows 16-byte layout, so identifiers stored as bytes
// (category member lists) match what Windows tools write.
#include "platform/WinTypes.h"

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16, "GUID keeps the Windows layout");

typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

constexpr bool IsEqualGUID(REFGUID a, REFGUID b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return false;
    return true;
}
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#define IsEqualCLSID(a, b) IsEqualGUID(a, b)

constexpr bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }

constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" and its NUL.
constexpr int GUID_STRING_SIZE = 39;

constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);

// Writes the registry text form (upper case, in braces) into text. Returns the characters
// written with the NUL, or 0 when size is below GUID_STRING_SIZE.
int StringFromGUIDA(REFGUID guid, char* text, int size);

// Parses the braced text form, either case. S_OK, or CO_E_CLASSSTRING for anything else
// (the identifier is then left unchanged).
HRESULT GUIDFromStringA(const char* text, GUID* guid);
