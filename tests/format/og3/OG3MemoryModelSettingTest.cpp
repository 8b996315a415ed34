#include "format/og3/OG3BlockCache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace Quorvel;

namespace {

// Sets the variable for one scope and puts back what was there. Each test runs in a process of
// its own under ctest, and the tests of one program run one after another, so nothing else reads
// the variable meanwhile.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace

TEST(OG3MemoryModelSetting, ReadsTheEnvironment)
{
    const struct {
        const char* value;
        MemoryModel model;
    } cases[] = {
        {nullptr, MEMORY_MODEL_AUTO},
        {"partial", MEMORY_MODEL_PARTIAL},
        {"partia", MEMORY_MODEL_PARTIAL},      // six characters decide
        {"partiality", MEMORY_MODEL_PARTIAL},
        {"parti", MEMORY_MODEL_AUTO},
        {"full", MEMORY_MODEL_FULL},
        {"fullest", MEMORY_MODEL_FULL},
        {"old", MEMORY_MODEL_OLD},
        {"olden", MEMORY_MODEL_OLD},
        {"default", MEMORY_MODEL_AUTO},
        {"", MEMORY_MODEL_AUTO},
        {"FULL", MEMORY_MODEL_AUTO},
    };
    for (const auto& c : cases) {
        ScopedVariable variable(kMemoryModelVariable, c.value);
        EXPECT_EQ(readMemoryModelSetting(), c.model) << (c.value ? c.value : "(unset)");
    }
}
