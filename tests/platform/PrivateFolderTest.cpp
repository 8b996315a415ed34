// A user's private folder on a shared machine: levels made 0700, existing ones taken only when
// they are the user's alone, and the desktop folders they sit in.
#include "platform/PrivateFolder.h"
#include "platform/UserFolders.h"
#include "tests/common/ScopedEnvironment.h"
#include "tests/common/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using QuorvelTest::ScopedEnvironment;
using QVTest::TemporaryDirectory;

namespace {

// The nobody account's identifier, which owns nothing the tests make.
constexpr uid_t OTHER_USER = 65534;

// Returns the full st_mode, file type bits included, so callers compare against S_IFDIR | 0700;
// lstat does not follow a link, so a link reports as a link, and a missing path gives 0.
mode_t modeOf(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// The ASSERTs leave only this helper on failure, so the calling test must check HasFatalFailure
// before it goes on.
void makeFolder(const std::string& path, mode_t mode)
{
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
    // chmod, since the umask would narrow the mode mkdir is given.
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// One arrangement of the root before privateFolderPath is asked for the levels cache and
// documents.
struct FolderCase {
    const char* what;
    // Prepares the root (an empty folder of the test's own) before the call.
    std::function<void(const std::string& root)> prepare;
    // Whether the call must return the path and leave both levels at 0700, rather than return an
    // empty string.
    bool taken;
    // Whether the case needs to give a file to another user.
    bool needsRoot = false;
};

TEST(PrivateFolder, LevelsAreTheUsersAloneOrRefused)
{
    // A link named cache that points at a 0700 folder of the user's own; it must still be refused,
    // and nothing may be made where it points.
    const auto link = [](const std::string& root) {
        makeFolder(root + "/elsewhere", 0700);
        ASSERT_EQ(::symlink((root + "/elsewhere").c_str(), (root + "/cache").c_str()), 0);
    };
    const FolderCase cases[] = {
        {"missing levels are made", [](const std::string&) {}, true},
        {"existing private levels are used",
         [](const std::string& root) {
             makeFolder(root + "/cache", 0700);
             makeFolder(root + "/cache/documents", 0700);
         },
         true},
        {"readable by others", [](const std::string& root) { makeFolder(root + "/cache", 0755); }, false},
        {"open to the group", [](const std::string& root) { makeFolder(root + "/cache", 0770); }, false},
        {"enterable by others", [](const std::string& root) { makeFolder(root + "/cache", 0701); }, false},
        {"writable by all, sticky", [](const std::string& root) { makeFolder(root + "/cache", 01777); }, false},
        {"a deeper level open to others",
         [](const std::string& root) {
             makeFolder(root + "/cache", 0700);
             makeFolder(root + "/cache/documents", 0750);
         },
         false},
        {"a link to a private folder", link, false},
        {"a link to a missing folder",
         [](const std::string& root) { ASSERT_EQ(::symlink((root + "/nowhere").c_str(), (root + "/cache").c_str()), 0); },
         false},
        {"a file", [](const std::string& root) { ASSERT_EQ(::close(::creat((root + "/cache").c_str(), 0600)), 0); },
         false},
        {"another user's",
         [](const std::string& root) {
             makeFolder(root + "/cache", 0700);
             ASSERT_EQ(::chown((root + "/cache").c_str(), OTHER_USER, OTHER_USER), 0);
         },
         false, true},
    };
    // Each case gets a fresh temporary root, so one case's folders never carry over into the next.
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Handing a folder to another account needs an effective user of 0, so that case is
        // skipped for anyone else.
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        TemporaryDirectory root;
        c.prepare(root.path());
        // An ASSERT inside prepare only ends the lambda; this stops the test instead of calling
        // the code under test on a half-made root.
        if (testing::Test::HasFatalFailure())
            return;
        const std::string path = privateFolderPath(root.path(), {"cache", "documents"});
        // A refusal shows as an empty string.
        if (!c.taken) {
            EXPECT_EQ(path, "");
            // Nothing is made beyond the refused level, nor where a link points.
            EXPECT_EQ(modeOf(root.path() + "/elsewhere/documents"), 0u);
            continue;
        }
        // Accepted cases end with both levels as directories of exactly 0700, whether they were
        // made by the call or found already so.
        EXPECT_EQ(path, root.path() + "/cache/documents");
        EXPECT_EQ(modeOf(root.path() + "/cache"), S_IFDIR | 0700);
        EXPECT_EQ(modeOf(root.path() + "/cache/documents"), S_IFDIR | 0700);
    }
}

TEST(PrivateFolder, EveryFolderMustBelongToTheOwnerAskedFor)
{
    TemporaryDirectory root;
    // With the default owner the folder is accepted; the next call shows the owner is an argument
    // checked against every level, the root included.
    ASSERT_NE(privateFolderPath(root.path(), {"cache"}), "");
    // The same folders, for a user who owns none of them: the root already is refused.
    EXPECT_EQ(privateFolderPath(root.path(), {"cache"}, ::geteuid() + 1), "");
    // A level the owner asked for does not own, under a root it does.
    if (::geteuid() == 0) {
        TemporaryDirectory other;
        // The root goes to OTHER_USER, but cache below it is then made by this process and so
        // belongs to user 0, which must be refused for OTHER_USER.
        ASSERT_EQ(::chown(other.path().c_str(), OTHER_USER, OTHER_USER), 0);
        makeFolder(other.path() + "/cache", 0700);
        EXPECT_EQ(privateFolderPath(other.path(), {"cache"}, OTHER_USER), "");
        // Once cache is handed over too, every level belongs to OTHER_USER and the same call
        // returns the path.
        ASSERT_EQ(::chown((other.path() + "/cache").c_str(), OTHER_USER, OTHER_USER), 0);
        EXPECT_EQ(privateFolderPath(other.path(), {"cache"}, OTHER_USER), other.path() + "/cache");
    }
}

// The root builder gets a fresh folder of the test's own and may create things inside it before
// returning the root to try.
struct RootCase {
    const char* what;
    std::function<std::string(const std::string& folder)> root;
    bool taken;
};

TEST(PrivateFolder, TheRootIsTheUsersAndClosedToWriters)
{
    // Together the cases set the rule: the root must be the user's and closed to other writers,
    // yet may be readable by others; one missing last level of the root is made, two are not, and
    // only absolute, non-empty roots count.
    const RootCase cases[] = {
        {"the user's own", [](const std::string& folder) { return folder; }, true},
        {"with a trailing separator", [](const std::string& folder) { return folder + "/"; }, true},
        {"missing, below a folder of the user's",
         [](const std::string& folder) { return folder + "/new"; }, true},
        {"a link to a folder of the user's, put elsewhere",
         [](const std::string& folder) {
             makeFolder(folder + "/real", 0700);
             EXPECT_EQ(::symlink((folder + "/real").c_str(), (folder + "/linked").c_str()), 0);
             return folder + "/linked";
         },
         true},
        {"readable by others, as a home's cache folder often is",
         [](const std::string& folder) {
             makeFolder(folder + "/readable", 0755);
             return folder + "/readable";
         },
         true},
        {"writable by the group",
         [](const std::string& folder) {
             makeFolder(folder + "/shared", 0775);
             return folder + "/shared";
         },
         false},
        {"a shared temporary folder",
         [](const std::string& folder) {
             makeFolder(folder + "/tmp", 01777);
             return folder + "/tmp";
         },
         false},
        {"two levels missing", [](const std::string& folder) { return folder + "/a/b"; }, false},
        {"relative", [](const std::string&) { return std::string("relative/cache"); }, false},
        {"empty", [](const std::string&) { return std::string(); }, false},
    };
    for (const RootCase& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryDirectory folder;
        const std::string root = c.root(folder.path());
        const std::string path = privateFolderPath(root, {"cache"});
        if (!c.taken) {
            EXPECT_EQ(path, "");
            continue;
        }
        // The returned path has no doubled separator, so trailing slashes are stripped from the
        // expected value: folder + "/" gives folder + "/cache".
        std::string expected = root;
        while (expected.back() == '/')
            expected.pop_back();
        EXPECT_EQ(path, expected + "/cache");
        // Only the cache level is checked for 0700; a root the call had to make, as in the missing
        // case, is not checked here.
        EXPECT_EQ(modeOf(path), S_IFDIR | 0700);
    }
}

TEST(PrivateFolder, EachLevelIsOnePlainName)
{
    TemporaryDirectory root;
    // Each name would step outside one plain level: empty, the current or parent folder, a nested
    // path, an absolute path; each must be refused.
    for (const char* name : {"", ".", "..", "a/b", "/etc"})
        EXPECT_EQ(privateFolderPath(root.path(), {"cache", name}), "") << name;
    // No folder a exists afterwards, so the name a/b was refused before any part of it was made.
    EXPECT_EQ(modeOf(root.path() + "/a"), 0u);
}

TEST(UserFolders, FromTheDesktopVariablesElseBelowHome)
{
    struct Case {
        const char* xdgData;
        const char* xdgCache;
        const char* home;
        const char* data;
        const char* cache;
    } cases[] = {
        {"/d", "/c", "/home/u", "/d", "/c"},
        {nullptr, nullptr, "/home/u", "/home/u/.local/share", "/home/u/.cache"},
        // Only absolute values count.
        {"rel", "", "/home/u", "/home/u/.local/share", "/home/u/.cache"},
    };
    // The three variables are held by objects that live for one iteration, so each case starts
    // from its own values.
    for (const Case& c : cases) {
        ScopedEnvironment data("XDG_DATA_HOME", c.xdgData);
        ScopedEnvironment cache("XDG_CACHE_HOME", c.xdgCache);
        ScopedEnvironment home("HOME", c.home);
        // The fallbacks are HOME/.local/share and HOME/.cache, used when the variable is unset,
        // empty or relative.
        EXPECT_EQ(userDataFolder(), c.data);
        EXPECT_EQ(userCacheFolder(), c.cache);
    }
}

} // namespace
