/*
 * Keeps the single seed writer a target registers, runs it from libFuzzer's initialisation hook,
 * and writes seed and scratch files. QV_FUZZ_SEEDS registers through a static object, so
 * seedWriter is set during static initialisation, before LLVMFuzzerInitialize reads it. Scratch
 * paths are remembered per suffix and unlinked when static objects are destroyed at exit.
 */
#include "tools/fuzz/FuzzTarget.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

#include <unistd.h>

namespace QVFuzz {

namespace {
// One slot only: a second registration replaces the first.
SeedWriter seedWriter = nullptr;
}

SeedWriterRegistration::SeedWriterRegistration(SeedWriter writer) { seedWriter = writer; }

void SeedFolder::add(const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path_ + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Catches a failure to open as well as a short write; seeding stops with exit status 1.
    if (!out) {
        std::fprintf(stderr, "cannot write seed %s/%s\n", path_.c_str(), name.c_str());
        std::exit(1);
    }
}

std::string writeScratchFile(const std::string& suffix, const uint8_t* data, size_t size)
{
    static const struct ScratchFiles {
        mutable std::map<std::string, std::string> paths;
        ~ScratchFiles()
        {
            for (const auto& entry : paths)
                ::unlink(entry.second.c_str());
        }
    } files;
    std::string& path = files.paths[suffix];
    // Built once per suffix: with pid 42, ".jpg" gives /tmp/qv-fuzz-42.jpg, which later calls
    // overwrite.
    if (path.empty())
        path = "/tmp/qv-fuzz-" + std::to_string(::getpid()) + suffix;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return {};
    const bool written = std::fwrite(data, 1, size, file) == size;
    // fclose is checked even after a short write; either failure gives an empty path.
    if (std::fclose(file) != 0 || !written)
        return {};
    return path;
}

} // namespace QVFuzz

// libFuzzer calls this once before any input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // With the variable set, the program writes seeds when a writer exists and always exits 0
    // without fuzzing.
    if (const char* folder = std::getenv("QV_FUZZ_SEEDS")) {
        if (QVFuzz::seedWriter != nullptr) {
            QVFuzz::SeedFolder seeds(folder);
            QVFuzz::seedWriter(seeds);
        }
        std::exit(0);
    }
    return 0;
}
