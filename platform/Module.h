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

namespace WinPlatform {

// A counted reference on the library holding the address, which keeps it loaded until
// releaseModule; *module receives the module's handle. Null (and nothing held) for the program,
// which is never unloaded, or an address in no module (*module null then).
void* referenceModuleAt(const void* address, HMODULE* module);
// Drops a reference from referenceModuleAt; null is nothing. The library goes when it was the
// last, so the caller must not be running the library's code.
void releaseModule(void* reference);

} // namespace WinPlatform

// QV_DLL_ENTRY_POINT(DllMain), written once in a library's own file after its module object,
// delivers the loader's process notifications to the library's entry point
//     BOOL DllMain(HINSTANCE instance, DWORD reason, void* reserved);
// with the library's handle: attach while the library's static objects are built (ELF
// initialisation), right after the objects defined before it in that file; detach at unload or
// process exit, right before those objects are destroyed. Objects of other files may be built
// after attach and destroyed before detach: what the handlers use must be constant-initialised,
// defined earlier in the same file, or a function-local static. The handler's answer is not
// looked at (the loader cannot refuse a library), and thread notifications are not delivered.
#define QV_DLL_ENTRY_POINT(entryPoint)                                                           \
    namespace {                                                                                 \
    struct QvProcessNotifications {                                                             \
        QvProcessNotifications() { entryPoint(thisModule(), DLL_PROCESS_ATTACH, nullptr); }     \
        ~QvProcessNotifications() { entryPoint(thisModule(), DLL_PROCESS_DETACH, nullptr); }    \
        static HMODULE thisModule()                                                             \
        {                                                                                       \
            HMODULE module = nullptr;                                                           \
            GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |                         \
                                   GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,                \
                               reinterpret_cast<LPCSTR>(&QvProcessNotifications::thisModule),   \
                               &module);                                                        \
            return module;                                                                      \
        }                                                                                       \
    } qvProcessNotifications;                                                                   \
    }
