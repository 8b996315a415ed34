#pragma once
// Modules (shared libraries and the program): their handles, their file paths, and the
// process attach and detach notifications of a library's entry point.
#include "platform/WinTypes.h"

typedef void* HINSTANCE;
typedef HINSTANCE HMODULE;

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;

constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x2;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x4;

// With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, name is any address inside the module and
// *module receives the module's handle (its load address). Lookups by name are not
// supported. The reference count of the module never changes.
BOOL GetModuleHandleExA(DWORD flags, LPCSTR name, HMODULE* module);

// The module's absolute path with symbolic links resolved; a null module is the program.
// Returns the length without the NUL; when size is too small the path is cut to size - 1
// characters, NUL-terminated, and size is returned. 0 on failure.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);

// QV_DLL_ENTRY_POINT(DllMain), written once in a library's own file, delivers the process
// attach notification from the library's ELF constructor and the detach notification from
// its destructor, with the library's handle:
//     BOOL DllMain(HINSTANCE instance, DWORD reason, void* reserved);
// The constructor runs after the static constructors of objects defined earlier in the same
// file but not necessarily after those of other files: what the attach handler uses must not
// depend on dynamic initialisation elsewhere (use constant-initialised or function-local
// statics). The handler's answer is not looked at: the loader cannot refuse a library.
// Thread notifications are not delivered.
#define QV_DLL_ENTRY_POINT(entryPoint)                                                           \
    namespace {                                                                                 \
    HMODULE qvThisModule();                                                                     \
    __attribute__((constructor)) void qvProcessAttach()                                         \
    {                                                                                           \
        entryPoint(qvThisModule(), DLL_PROCESS_ATTACH, nullptr);                                \
    }                                                                                           \
    __attribute__((destructor)) void qvProcessDetach()                                          \
    {                                                                                           \
        entryPoint(qvThisModule(), DLL_PROCESS_DETACH, nullptr);                                \
    }                                                                                           \
    HMODULE qvThisModule()                                                                      \
    {                                                                                           \
        HMODULE module = nullptr;                                                               \
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |                             \
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,                    \
                           reinterpret_cast<LPCSTR>(&qvProcessAttach), &module);                \
        return module;                                                                          \
    }                                                                                           \
    }
