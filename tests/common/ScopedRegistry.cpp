/*
 * Points QV_REGISTRY_FILE at registry.reg inside the object's own temporary folder while the
 * object lives. On destruction it restores any earlier value, or unsets the variable when there
 * was none. text and writeText read or replace that file whole.
 */
#include "tests/common/ScopedRegistry.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace QVTest {

// folder_ is declared before path_, so the folder already exists when the path is built from it.
ScopedRegistry::ScopedRegistry() : path_(folder_.file("registry.reg"))
{
    if (const char* prev = std::getenv("QV_REGISTRY_FILE")) {
        hadPrevious_ = true;
        previous_ = prev;
    }
    ::setenv("QV_REGISTRY_FILE", path_.c_str(), 1);
}

ScopedRegistry::~ScopedRegistry()
{
    if (hadPrevious_)
        ::setenv("QV_REGISTRY_FILE", previous_.c_str(), 1);
    else
        ::unsetenv("QV_REGISTRY_FILE");
}

std::string ScopedRegistry::text() const
{
    // When the file does not exist the stream is not open, nothing is copied, and the result is
    // empty.
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void ScopedRegistry::writeText(const std::string& text) const
{
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << text;
}

} // namespace QVTest
