#include "tests/common/ScopedRegistry.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace QuorvelTest {

ScopedRegistry::ScopedRegistry()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qv-registry-XXXXXX";
    if (!::mkdtemp(&pattern[0]))
        throw std::runtime_error("cannot make a temporary folder");
    folder_ = pattern;
    path_ = folder_ + "/registry.reg";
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
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

std::string ScopedRegistry::text() const
{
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

} // namespace QuorvelTest
