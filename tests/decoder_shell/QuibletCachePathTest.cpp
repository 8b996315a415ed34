// Where a Quiblet document is cached: named from its URL, and inside the cache folder whatever
// the URL says.
#include "decoder_shell/QuibletCachePath.h"
#include "tests/common/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using namespace Quorvel;

namespace {

struct LocationCase {
    const char* url;
    const char* host;
    const char* category;
    const char* file;
};

TEST(QuibletCachePath, NamesComeFromHostCategoryAndItem)
{
    const LocationCase cases[] = {
        {"http://maps.example/get?cat=roads&img=a/b/c", "maps.example", "roads", "a-b-c.qlt"},
        {"http://maps.example/get?cat=roads&img=/a/b", "maps.example", "roads", "a-b.qlt"},
        {"http://maps.example/get?cat=roads&item=north", "maps.example", "roads", "north.qlt"},
        {"http://maps.example/get?cat=roads&img=one&item=two", "maps.example", "roads", "one.qlt"},
        // Whatever the peer put in the URL, each part is one plain name.
        {"http://maps.example/get?cat=../../etc&img=../../passwd", "maps.example", "..-..-etc", "..-..-passwd.qlt"},
        {"http://maps.example/get?cat=..&img=..", "maps.example", "_..", "...qlt"},
        {"http://maps.example/get?cat=.&img=x", "maps.example", "_.", "x.qlt"},
        {"http://maps.example/get?cat=a\\..\\..\\b&img=c\\d", "maps.example", "a-..-..-b", "c-d.qlt"},
        {"http://maps.example/get?cat=/abs/path&img=//abs", "maps.example", "-abs-path", "-abs.qlt"},
        {"http://maps.example/get?img=x", "maps.example", "_", "x.qlt"},
        {"/local/file?cat=c&img=x", "_", "c", "x.qlt"},
    };
    for (const LocationCase& c : cases) {
        std::string host, category, file;
        // ASSERT stops the test at the first URL that yields no location, and the streamed URL
        // names the case that failed.
        ASSERT_TRUE(cacheLocation(c.url, host, category, file)) << c.url;
        EXPECT_EQ(host, c.host) << c.url;
        EXPECT_EQ(category, c.category) << c.url;
        EXPECT_EQ(file, c.file) << c.url;
    }
}

// With neither img nor item in the query there is nothing to name the file after, so no location
// is given. An empty or null URL gets the same answer, and makeCachePath then gives an empty spec
// even though the root exists.
TEST(QuibletCachePath, WithoutAnItemThereIsNoCache)
{
    std::string host, category, file;
    EXPECT_FALSE(cacheLocation("http://maps.example/get?cat=roads", host, category, file));
    EXPECT_FALSE(cacheLocation("", host, category, file));
    EXPECT_FALSE(cacheLocation(nullptr, host, category, file));
    QVTest::TemporaryDirectory root;
    EXPECT_TRUE(makeCachePath("http://maps.example/get?cat=roads", root.path().c_str()).isEmpty());
}

TEST(QuibletCachePath, OverLongNamesAreShortenedAndStayDistinct)
{
    // 5000 characters in both category and item force both names to be shortened: 128 is the
    // category's limit, and the file's 132 leaves room for the four characters of ".qlt".
    const std::string longName(5000, 'n');
    const std::string url = "http://maps.example/get?cat=" + longName + "&img=" + longName;
    std::string host, category, file;
    ASSERT_TRUE(cacheLocation(url.c_str(), host, category, file));
    EXPECT_LE(category.size(), 128u);
    EXPECT_LE(file.size(), 132u);
    std::string otherCategory, otherFile;
    // These names differ from the first URL's only in a trailing "m", far past any cut, so the
    // shortened names must depend on more than the prefix they keep.
    const std::string other = "http://maps.example/get?cat=" + longName + "m&img=" + longName + "m";
    ASSERT_TRUE(cacheLocation(other.c_str(), host, otherCategory, otherFile));
    EXPECT_NE(category, otherCategory);
    EXPECT_NE(file, otherFile);
    // A multi-byte character is never cut in two.
    std::string accented;
    // 100 two-byte sequences make 200 bytes. The first 100 bytes are 50 whole characters, and the
    // component must begin with them unchanged.
    for (int i = 0; i < 100; ++i)
        accented += "\xC3\xA9";
    EXPECT_EQ(cacheComponent(accented).substr(0, 100), accented.substr(0, 100));
}

TEST(QuibletCachePath, TheFoldersAreMadeInsideTheRoot)
{
    QVTest::TemporaryDirectory root;
    // The second URL has ".." as its host; the third has percent-encoded dots and an absolute
    // item. Each must still land under the root.
    const char* urls[] = {
        "http://maps.example/get?cat=roads&img=a/b/c",
        "http://../get?cat=../../..&img=../../../x",
        "http://maps.example/get?cat=%2e%2e&img=/etc/passwd",
    };
    for (const char* url : urls) {
        const QVFileSpec path = makeCachePath(url, root.path().c_str());
        ASSERT_FALSE(path.isEmpty()) << url;
        const std::string text = path.utf8Path();
        // rfind at position 0 is a prefix test, so a result of 0 means the path starts with
        // root/Quorvel/quiblets/.
        EXPECT_EQ(text.rfind(root.path() + "/Quorvel/quiblets/", 0), 0u) << text;
        EXPECT_EQ(text.find("/../"), std::string::npos) << text;
        // The parent folder exists afterwards, so makeCachePath creates the folders as well as
        // naming them.
        EXPECT_TRUE(isDirectory(path.parent())) << text;
    }
    EXPECT_EQ(std::string(makeCachePath(urls[0], root.path().c_str()).utf8Path()),
              root.path() + "/Quorvel/quiblets/maps.example/roads/a-b-c.qlt");
}

TEST(QuibletCachePath, FoldersOthersCanReachAreNotUsed)
{
    const char* url = "http://maps.example/get?cat=roads&img=a";
    // The four folders makeCachePath makes, each loosened in turn inside a fresh root.
    const char* levels[] = {"/Quorvel", "/Quorvel/quiblets", "/Quorvel/quiblets/maps.example",
                            "/Quorvel/quiblets/maps.example/roads"};
    for (const char* level : levels) {
        QVTest::TemporaryDirectory root;
        ASSERT_FALSE(makeCachePath(url, root.path().c_str()).isEmpty());
        // Every level was made private to the user.
        struct stat st;
        ASSERT_EQ(::lstat((root.path() + level).c_str(), &st), 0) << level;
        // lstat keeps a symlink from passing for its target; the mode must be exactly a directory
        // with 0700.
        EXPECT_EQ(st.st_mode, S_IFDIR | 0700) << level;
        // Once one level is widened to 0755, the next call for the same URL must refuse and give
        // an empty path.
        ASSERT_EQ(::chmod((root.path() + level).c_str(), 0755), 0);
        EXPECT_TRUE(makeCachePath(url, root.path().c_str()).isEmpty()) << level;
    }
    QVTest::TemporaryDirectory root, elsewhere;
    // Quorvel is made a symlink to another folder. The call is refused and nothing is written
    // through the link.
    ASSERT_EQ(::symlink(elsewhere.path().c_str(), (root.path() + "/Quorvel").c_str()), 0);
    EXPECT_TRUE(makeCachePath(url, root.path().c_str()).isEmpty());
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
}

} // namespace
