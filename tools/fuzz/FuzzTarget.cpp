#include "tools/fuzz/FuzzTarget.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace QVFuzz {

namespace {
SeedWriter seedWriter = nullptr;
}

SeedWriterRegistration::SeedWriterRegistration(SeedWriter writer) { seedWriter = writer; }

void SeedFolder::add(const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path_ + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write seed %s/%s\n", path_.c_str(), name.c_str());
        std::exit(1);
    }
}

} // namespace QVFuzz

// libFuzzer calls this once before any input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* folder = std::getenv("QV_FUZZ_SEEDS")) {
        if (QVFuzz::seedWriter != nullptr) {
            QVFuzz::SeedFolder seeds(folder);
            QVFuzz::seedWriter(seeds);
        }
        std::exit(0);
    }
    return 0;
}
