#include "platform/Module.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <link.h>
#include <sys/auxv.h>
#include <unistd.h>

BOOL GetModuleHandleExA(DWORD flags, LPCSTR name, HMODULE* module)
{
    if (module == nullptr)
        return FALSE;
    *module = nullptr;
    if (!(flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) || name == nullptr)
        return FALSE;
    Dl_info info;
    if (::dladdr(name, &info) == 0 || info.dli_fbase == nullptr)
        return FALSE;
    *module = static_cast<HMODULE>(info.dli_fbase);
    return TRUE;
}

namespace {

// The program's own handle: the loader names the program by its argv[0], which need not be a
// path, so the program is recognised by its handle and named by the kernel instead.
HMODULE programModule()
{
    Dl_info info;
    auto phdr = reinterpret_cast<const void*>(::getauxval(AT_PHDR));
    if (phdr == nullptr || ::dladdr(phdr, &info) == 0)
        return nullptr;
    return static_cast<HMODULE>(info.dli_fbase);
}

} // namespace

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size)
{
    if (buffer == nullptr || size == 0)
        return 0;
    std::string path;
    if (module == nullptr || module == programModule()) {
        char resolved[PATH_MAX];
        ssize_t n = ::readlink("/proc/self/exe", resolved, sizeof resolved - 1);
        if (n <= 0)
            return 0;
        path.assign(resolved, static_cast<size_t>(n));
    } else {
        Dl_info info;
        if (::dladdr(reinterpret_cast<const void*>(module), &info) == 0 || info.dli_fname == nullptr ||
            info.dli_fbase != reinterpret_cast<void*>(module))
            return 0;
        char* resolved = ::realpath(info.dli_fname, nullptr);
        if (resolved == nullptr)
            return 0;
        path = resolved;
        std::free(resolved);
    }
    if (path.size() + 1 > size) {
        std::memcpy(buffer, path.data(), size - 1);
        buffer[size - 1] = '\0';
        return size;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}

namespace WinPlatform {

void* referenceModuleAt(const void* address, HMODULE* module)
{
    *module = nullptr;
    Dl_info info;
    link_map* map = nullptr;
    if (::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || info.dli_fbase == nullptr)
        return nullptr;
    *module = static_cast<HMODULE>(info.dli_fbase);
    if (*module == programModule() || info.dli_fname == nullptr || map == nullptr)
        return nullptr;
    // Opening the loaded library again by its name counts one more user; the name must lead
    // back to the same object, or the reference would hold some other library.
    void* handle = ::dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    link_map* opened = nullptr;
    if (handle != nullptr && (::dlinfo(handle, RTLD_DI_LINKMAP, &opened) != 0 || opened != map)) {
        ::dlclose(handle);
        handle = nullptr;
    }
    return handle;
}

void releaseModule(void* reference)
{
    if (reference != nullptr)
        ::dlclose(reference);
}

} // namespace WinPlatform
