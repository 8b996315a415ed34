// Document URLs as a peer may write them, turned into the Quiblet decoder's cache location:
// every part must stay one plain name inside the cache folder.
#include "decoder_shell/QuibletCachePath.h"
#include "support/QVFileSpec.h"
#include "tools/fuzz/FuzzTarget.h"

#include <cstdlib>
#include <string>

using namespace Quorvel;

QV_FUZZ_SEEDS(writeSeeds)
{
    int number = 0;
    for (const char* url : {"http://maps.example/q?cat=roads&img=a/b/c", "http://../q?cat=../..&img=/etc/passwd",
                            "file:///x?item=a\\b&cat=.", "q?img="}) {
        const std::string text = url;
        seeds.add("url" + std::to_string(number++), std::vector<uint8_t>(text.begin(), text.end()));
    }
}

namespace {

bool plainName(const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || name.size() > 140)
        return false;
    for (char c : name)
        if (isPathSeparator(c) || c == '\0')
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string url(reinterpret_cast<const char*>(data), size);
    std::string host, category, file;
    if (!cacheLocation(url.c_str(), host, category, file))
        return 0;
    if (!plainName(host) || !plainName(category) || !plainName(file) || file.size() < 4 ||
        file.compare(file.size() - 4, 4, ".qlt") != 0)
        std::abort();
    return 0;
}
