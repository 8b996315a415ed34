// qvregsvr <library> [-u]: loads an in-process server and calls its DllRegisterServer, or
// with -u its DllUnregisterServer. Exit status: 0 done, 1 bad arguments, 3 the library does
// not load, 4 it lacks the entry point, 5 the entry point failed.
#include "platform/Com.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <sys/stat.h>

int main(int argc, char** argv)
{
    const char* library = nullptr;
    bool unregister = false;
    bool bad = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-u") == 0 || std::strcmp(argv[i], "/u") == 0)
            unregister = true;
        else if (!library)
            library = argv[i];
        else
            bad = true;
    }
    if (!library || bad) {
        std::fprintf(stderr, "usage: qvregsvr <library> [-u]\n");
        return 1;
    }
    // Like the Windows loader, take a bare name in the current folder as that file.
    std::string path = library;
    struct stat st;
    if (path.find('/') == std::string::npos && ::stat(path.c_str(), &st) == 0)
        path = "./" + path;
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "qvregsvr: cannot load %s: %s\n", library, ::dlerror());
        return 3;
    }
    const char* entryName = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto entry = reinterpret_cast<HRESULT (*)()>(::dlsym(handle, entryName));
    if (!entry) {
        std::fprintf(stderr, "qvregsvr: %s has no %s\n", library, entryName);
        return 4;
    }
    HRESULT hr = entry();
    if (FAILED(hr)) {
        std::fprintf(stderr, "qvregsvr: %s in %s failed: 0x%08X\n", entryName, library, static_cast<unsigned>(hr));
        return 5;
    }
    std::printf("%s in %s succeeded.\n", entryName, library);
    return 0;
}
