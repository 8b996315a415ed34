/*
 * Tests QVFileSpec path handling and the file system helpers that take a spec. Parsing accepts
 * both backslash and slash as separators and recognises drive letters, so Windows-style and
 * POSIX-style paths are split, joined and judged absolute the same way. A spec stores a UTF-8 path
 * and derives a native path from it. The helpers report existence, size and directory status and
 * create directories, and the tests exercise them on real files inside a temporary directory.
 */
#include "support/QVFileSpec.h"

#include "support/QVUtilException.h"
#include "tests/common/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace Quorvel;

namespace {

// Maps a null result to "<null>" so it still compares as a string.
std::string str(const char* s)
{
    return s ? std::string(s) : std::string("<null>");
}

std::string parentOf(const char* path)
{
    return str(QVFileSpec(path).parent().utf8Path());
}

void writeFile(const std::string& path, size_t bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << std::string(bytes, 'x');
}

} // namespace

TEST(QVFileSpec, ParentOfWindowsAndPosixPaths)
{
    const struct {
        const char* path;
        const char* parent;
    } cases[] = {
        {"C:\\dir\\file", "C:\\dir"}, {"C:\\file", "C:\\"}, {"C:\\", "C:\\"}, {"file", "."},
        {"\\file", "\\"},             {"dir\\", "."},       {"/usr/lib/x.so", "/usr/lib"},
        {"/x", "/"},                  {"/", "/"},           {"a/b/", "a"},
        {"a\\b/c", "a\\b"},           {"C:", "."},
    };
    // A root is its own parent, and a bare name or bare drive has "." as parent. A trailing
    // separator is ignored before the last part is cut off, so "a/b/" gives "a".
    for (const auto& c : cases)
        EXPECT_EQ(parentOf(c.path), c.parent) << c.path;
}

TEST(QVFileSpec, FileNameOfWindowsAndPosixPaths)
{
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:\\dir\\file.ond", "file.ond"}, {"C:\\", "C:\\"}, {"C:", "C:"}, {"a\\b\\", "b\\"},
        {"/tmp/x.ond", "x.ond"},            {"x", "x"},       {"dir/", "dir/"},
    };
    for (const auto& c : cases) {
        QVFileSpec fileSpec(c.path);
        // The last part keeps a trailing separator, as in "b\\" and "dir/", and a root or a bare
        // drive is its own file name.
        EXPECT_EQ(str(fileSpec.fileName()), c.name) << c.path;
    }
    // An empty spec has no file name at all, not an empty one.
    EXPECT_EQ(QVFileSpec().fileName(), nullptr);
}

TEST(QVFileSpec, IsAbsolute)
{
    const struct {
        const char* path;
        bool absolute;
    } cases[] = {
        {"\\\\server\\share", true}, {"C:\\x", true}, {"c:/x", true}, {"C:x", false},
        {"/x", true},                {"x/y", false},  {"\\x", false}, {"", false},
    };
    // Absolute means a UNC prefix, a drive letter followed by either separator, or a leading
    // slash. A drive without a separator and a single leading backslash count as relative.
    for (const auto& c : cases)
        EXPECT_EQ(QVFileSpec(c.path).isAbsolute(), c.absolute) << c.path;
}

TEST(QVFileSpec, ReplaceExtensionOnlyWithinTheFileName)
{
    const struct {
        const char* path;
        const char* extension;
        const char* result;
    } cases[] = {
        {"C:\\data\\img.ond", "onw", "C:\\data\\img.onw"},
        {"C:\\my.dir\\img", "onw", "C:\\my.dir\\img"},
        {"C:\\data\\img", "onw", "C:\\data\\img"},
        {"dir.v2/img", "onw", "dir.v2/img"},
        {"/a/b.c.ond", "ONW", "/a/b.c.ONW"},
        {"img.ond", nullptr, "img."},
    };
    // Only a dot inside the file name counts, so dots in directory names are left alone and a name
    // without one is unchanged. The extension is written as given, and a null extension leaves
    // just the dot.
    for (const auto& c : cases) {
        QVFileSpec fileSpec(c.path);
        fileSpec.replaceExtension(c.extension);
        EXPECT_EQ(str(fileSpec.utf8Path()), c.result) << c.path;
    }
}

TEST(QVFileSpec, JoiningTrimsSeparatorsAndWritesOne)
{
    const struct {
        const char* a;
        const char* b;
        const char* c;
        const char* result;
    } cases[] = {
        {"C:\\dir\\", "sub", "file.ond", "C:\\dir/sub/file.ond"},
        {"/tmp//", "x", nullptr, "/tmp/x"},
        {"/", "x", nullptr, "/x"},
        {"dir", nullptr, "ignored", "dir"},
        {"", "x", nullptr, "/x"},
    };
    for (const auto& c : cases) {
        QVFileSpec fileSpec;
        // Trailing separators of each part are trimmed and one slash is written between parts. A
        // null second part stops the join, so the third is ignored, and an empty first part still
        // gets the slash.
        fileSpec.setComponents(c.a, c.b, c.c);
        EXPECT_EQ(str(fileSpec.utf8Path()), c.result);
    }
    // The parts may come from the fileSpec's own path.
    QVFileSpec fileSpec("/base");
    // Both arguments point into the spec's own storage, which the join replaces, yet the result
    // must still be built from their old contents.
    fileSpec.setComponents(fileSpec.utf8Path(), fileSpec.fileName());
    EXPECT_STREQ(fileSpec.utf8Path(), "/base/base");
    EXPECT_STREQ(QVFileSpec("/a", "b", "c").utf8Path(), "/a/b/c");
}

TEST(QVFileSpec, ConstructionCopyAndAssignment)
{
    EXPECT_TRUE(QVFileSpec(static_cast<const char*>(nullptr)).isEmpty());
    EXPECT_TRUE(QVFileSpec(static_cast<const char16_t*>(nullptr)).isEmpty());
    EXPECT_EQ(QVFileSpec().nativePath(), nullptr);
    // UTF-16 input is converted to UTF-8, including a code point beyond U+FFFF given as a
    // surrogate pair, which becomes four UTF-8 bytes.
    EXPECT_STREQ(QVFileSpec(u"/d\u00E9j\u00E0/\U0001F600").utf8Path(), "/d\xC3\xA9j\xC3\xA0/\xF0\x9F\x98\x80");

    QVFileSpec a("/one");
    const char* native = a.nativePath();
    EXPECT_STREQ(native, "/one");
    // The copy yields the same native path as its source.
    QVFileSpec b(a);
    EXPECT_STREQ(b.nativePath(), "/one");

    a = QVFileSpec(); // an empty source keeps the path
    EXPECT_STREQ(a.utf8Path(), "/one");
    a = QVFileSpec("/two");
    EXPECT_STREQ(a.nativePath(), "/two");
    const QVFileSpec& self = a;
    // Assigning a spec to itself keeps its path.
    a = self;
    EXPECT_STREQ(a.utf8Path(), "/two");

    QVFileSpec moved(std::move(a));
    EXPECT_STREQ(moved.nativePath(), "/two");
    // Moving leaves the source empty.
    EXPECT_TRUE(a.isEmpty());
}

TEST(QVFileSpec, NativePathOfLongMultibyteTextIsWhole)
{
    // Three UTF-8 bytes a character and longer than any fixed path buffer.
    std::string path = "/";
    // 400 three-byte characters plus the slash make 1201 bytes, all of which must survive into the
    // native path.
    for (int i = 0; i < 400; ++i)
        path += "\xE2\x82\xAC";
    QVFileSpec fileSpec(path.c_str());
    EXPECT_EQ(std::string(fileSpec.nativePath()), path);
    EXPECT_TRUE(isValidPath(fileSpec));
    // An ill-formed sequence ends the native text.
    QVFileSpec broken;
    broken.setPath("/ok\xED\xA0\x80tail");
    EXPECT_STREQ(broken.nativePath(), "/ok");
}

TEST(QVFileSpec, FileQueries)
{
    QVTest::TemporaryDirectory dir;
    writeFile(dir.file("seven"), 7);
    writeFile(dir.file("empty"), 0);

    EXPECT_TRUE(fileExists(QVFileSpec(dir.file("seven").c_str())));
    EXPECT_EQ(fileSize(QVFileSpec(dir.file("seven").c_str())), 7);
    EXPECT_EQ(fileSize(QVFileSpec(dir.file("empty").c_str())), 0);
    EXPECT_FALSE(fileExists(QVFileSpec(dir.file("missing").c_str())));
    EXPECT_EQ(fileSize(QVFileSpec(dir.file("missing").c_str())), -1);
    // A directory is not a file for these queries: fileExists is false and fileSize is -1.
    EXPECT_FALSE(fileExists(QVFileSpec(dir.path().c_str())));
    EXPECT_EQ(fileSize(QVFileSpec(dir.path().c_str())), -1);

    EXPECT_TRUE(isDirectory(QVFileSpec(dir.path().c_str())));
    EXPECT_FALSE(isDirectory(QVFileSpec(dir.file("seven").c_str())));
    EXPECT_FALSE(isDirectory(QVFileSpec(dir.file("missing").c_str())));
    EXPECT_FALSE(isDirectory(QVFileSpec()));
}

TEST(QVFileSpec, SizeOfASparseFilePast4GiB)
{
    QVTest::TemporaryDirectory dir;
    const std::string path = dir.file("sparse");
    {
        std::ofstream out(path, std::ios::binary);
    }
    const int64_t size = (int64_t(1) << 32) + 5;
    // truncate extends the empty file to 4294967301 bytes without writing them, a size that needs
    // more than 32 bits to report.
    ASSERT_EQ(::truncate(path.c_str(), size), 0);
    EXPECT_EQ(fileSize(QVFileSpec(path.c_str())), size);
}

TEST(QVFileSpec, IsValidPathRefusesReservedCharacters)
{
    // Each of these characters is refused inside a name, and so is a leading colon, while the
    // drive colon in "C:\\x" passes.
    for (const char* bad : {"a*b", "a?b", "a\"b", "a<b", "a>b", "a|b", ":abc"})
        EXPECT_FALSE(isValidPath(QVFileSpec(bad))) << bad;
    for (const char* good : {"/tmp/x", "rel/x.ond", "C:\\x"})
        EXPECT_TRUE(isValidPath(QVFileSpec(good))) << good;
}

TEST(QVFileSpec, MakeDirectory)
{
    QVTest::TemporaryDirectory dir;
    const std::string deep = dir.file("b/c/d");
    // Without recursion, the missing parents b and b/c make creation fail; with recursion every
    // level is created.
    EXPECT_EQ(makeDirectory(QVFileSpec(deep.c_str()), false), QV_STS_DIRECTORY_FAILED);
    EXPECT_EQ(makeDirectory(QVFileSpec(deep.c_str()), true), 0);
    EXPECT_TRUE(isDirectory(QVFileSpec(dir.file("b/c").c_str())));
    EXPECT_TRUE(isDirectory(QVFileSpec(deep.c_str())));
    EXPECT_EQ(makeDirectory(QVFileSpec(deep.c_str()), true), 0) << "already there";
    EXPECT_EQ(makeDirectory(QVFileSpec(dir.file("b/c/e/").c_str()), false), 0) << "trailing separator";

    writeFile(dir.file("plain"), 1);
    // A plain file where a directory should be makes creation fail, both as the target and as a
    // parent.
    EXPECT_EQ(makeDirectory(QVFileSpec(dir.file("plain").c_str()), true), QV_STS_DIRECTORY_FAILED);
    EXPECT_EQ(makeDirectory(QVFileSpec(dir.file("plain/sub").c_str()), true), QV_STS_DIRECTORY_FAILED);

    const std::string questioned = dir.file("what?");
    EXPECT_EQ(makeDirectory(QVFileSpec(questioned.c_str()), true), QV_STS_DIRECTORY_FAILED);
    struct stat st;
    EXPECT_NE(::stat(questioned.c_str(), &st), 0) << "the disk is not touched";
    // An empty path is not an error.
    EXPECT_EQ(makeDirectory(QVFileSpec(""), true), 0);
}

TEST(QVFileSpec, MakeDirectoryStopsAtARootThatIsItsOwnParent)
{
    // "Z:\" is its own parent and no folder here: the recursion must end, not run for ever.
    QVTest::TemporaryDirectory dir;
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    // Changes into the temporary directory so that, where "Z:\\" is a relative name, anything
    // created lands there; the previous directory is restored at the end.
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    QVFileSpec root("Z:\\");
    // The root's parent is itself, which is where a recursion up through the parents has to stop.
    EXPECT_STREQ(root.parent().utf8Path(), "Z:\\");
    EXPECT_EQ(makeDirectory(root, true), 0);
    ASSERT_EQ(::chdir(previous), 0);
}
