/*
 * Tests that GetTempPathA maps TMPDIR to a path ending in '/', with its buffer-size protocol, and
 * that GetVersionExA requires its size field. TmpDirVariable sets or clears TMPDIR for one scope,
 * then puts back the earlier value or removes the variable if there was none.
 */
#include "platform/WinPaths.h"
#include "platform/WinVersion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Sets TMPDIR for one scope and restores it.
class TmpDirVariable {
public:
    explicit TmpDirVariable(const char* value)
    {
        // The old value is copied into saved_, because the pointer from getenv may not stay valid
        // after setenv.
        if (const char* old = std::getenv("TMPDIR"))
            saved_ = old, had_ = true;
        if (value)
            ::setenv("TMPDIR", value, 1);
        else
            ::unsetenv("TMPDIR");
    }
    ~TmpDirVariable()
    {
        if (had_)
            ::setenv("TMPDIR", saved_.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    std::string saved_;
    bool had_ = false;
};

} // namespace

// An unset or empty TMPDIR falls back to "/tmp/", and a '/' is appended only when the path lacks
// one. Trace: "/var/scratch" gives "/var/scratch/", 13 characters, so a buffer of 13 gets back 14
// and nothing is written.
TEST(WinPaths, TemporaryPath)
{
    const struct {
        const char* variable;
        const char* path;
    } cases[] = {{nullptr, "/tmp/"}, {"", "/tmp/"}, {"/var/scratch", "/var/scratch/"}, {"/x/", "/x/"}};
    for (const auto& c : cases) {
        TmpDirVariable tmp(c.variable);
        const std::string expected = c.path;
        char buffer[MAX_PATH];
        EXPECT_EQ(GetTempPathA(sizeof buffer, buffer), expected.size());
        EXPECT_EQ(std::string(buffer), expected);
        // Too small (or no buffer): the size needed, with the NUL; nothing written.
        char small[2] = {'a', 'b'};
        EXPECT_EQ(GetTempPathA(static_cast<DWORD>(expected.size()), small), expected.size() + 1);
        EXPECT_EQ(small[0], 'a');
        EXPECT_EQ(GetTempPathA(0, nullptr), expected.size() + 1);
    }
}

// A zero size field or a null pointer is refused. Once the size is set, the call reports the NT
// platform and leaves the size field unchanged.
TEST(WinVersion, ReportsTheNtFamily)
{
    OSVERSIONINFOA info{};
    EXPECT_FALSE(GetVersionExA(&info)) << "the size field must be set";
    EXPECT_FALSE(GetVersionExA(nullptr));
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(info.dwOSVersionInfoSize, sizeof info);
}
