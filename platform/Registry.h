#pragma once
// The registry: a persistent store of keys and typed values with the Win32 call shapes.
//
// The store is one text file in the registry-export format, at $QV_REGISTRY_FILE or by
// default $XDG_DATA_HOME/kestrin/registry.reg (~/.local/share/kestrin/registry.reg). Every
// change takes an exclusive lock on "<file>.lock", reads the file afresh, and replaces it
// atomically, so processes registering at the same time lose nothing and a crash never
// leaves half a file. Key and value names compare case-insensitively (ASCII letters).
#include "platform/WinTypes.h"

typedef struct HKEY__* HKEY;
typedef HKEY* PHKEY;
typedef DWORD REGSAM;
typedef DWORD* LPDWORD;
typedef BYTE* LPBYTE;

#define HKEY_CLASSES_ROOT ((HKEY)(intptr_t)(LONG)0x80000000)
#define HKEY_CURRENT_USER ((HKEY)(intptr_t)(LONG)0x80000001)
#define HKEY_LOCAL_MACHINE ((HKEY)(intptr_t)(LONG)0x80000002)

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

constexpr LONG ERROR_BAD_PATHNAME = 161;
constexpr LONG ERROR_REGISTRY_CORRUPT = 1015;
constexpr LONG ERROR_REGISTRY_IO_FAILED = 1016;
constexpr LONG ERROR_KEY_DELETED = 1018;
constexpr LONG ERROR_CANCELLED = 1223;

// The longest key name component; longer names are refused with ERROR_INVALID_PARAMETER.
constexpr DWORD REG_MAX_KEY_NAME = 255;

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                     REGSAM access, const void* securityAttributes, PHKEY result, LPDWORD disposition);
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
LONG RegCloseKey(HKEY key);

// A null or empty name is the key's default value. With data null, only the size (and type)
// are returned; when *dataSize is too small it receives the size needed and the result is
// ERROR_MORE_DATA.
LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize);
LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD dataSize);
LONG RegDeleteValueA(HKEY key, LPCSTR valueName);

// Deletes a key that has no subkeys (ERROR_ACCESS_DENIED otherwise).
LONG RegDeleteKeyA(HKEY key, LPCSTR subKey);

// Subkeys are enumerated in case-insensitive name order. *nameSize is the buffer size in
// characters with the NUL; on success it receives the name's length without it.
LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved,
                   LPSTR keyClass, LPDWORD classSize, void* lastWriteTime);

// Transactions: the changes this thread makes between begin and commit reach the store
// together or not at all, and no other process or thread changes the store meanwhile (the
// store stays locked, so keep them short). Calls nest; the outermost commit writes. A
// rollback at any depth discards the whole transaction (an outer commit then answers
// ERROR_CANCELLED). Begin fails when the store file cannot be read.
LONG RegBeginTransaction();
LONG RegCommitTransaction();
LONG RegRollbackTransaction();
