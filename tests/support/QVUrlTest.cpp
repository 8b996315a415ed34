/*
 * Tests QVUrl parsing, rebuilding, parameter lookup and setters, along with the StringUtil text
 * helpers. Each case parses a string into scheme, separator, host, port, directory, file name and
 * query pairs, classifies it as absolute, relative or empty, and compares toString with the
 * expected rebuilt text. URLs built from a QVFileSpec check how Windows and POSIX paths become
 * file URLs.
 */
#include "support/QVUrl.h"

#include "support/QVFileSpec.h"
#include "support/StringUtil.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace Quorvel;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Flattens the parsed parameters into name and value pairs, so a whole list compares in one
// EXPECT_EQ.
Pairs pairsOf(const QVUrl& url)
{
    Pairs pairs;
    for (const auto& p : url.parameters())
        pairs.emplace_back(p.name, p.value);
    return pairs;
}

// The result of parse is ignored, so only the resulting parts are checked.
QVUrl parsed(const char* text)
{
    QVUrl url;
    url.parse(text);
    return url;
}

} // namespace

TEST(QVUrl, ParsesItsParts)
{
    const struct {
        const char* text;
        const char* scheme;
        const char* separator;
        const char* host;
        int port;
        const char* directory;
        const char* fileName;
        Pairs parameters;
        QVUrlKind kind;
        const char* rebuilt;
    } cases[] = {
        {"ftp://host/dir/file?cat=a&img=b", "ftp", "://", "host", -1, "dir", "file", {{"cat", "a"}, {"img", "b"}},
         URL_ABSOLUTE, "ftp://host/dir/file?cat=a&img=b"},
        {"file:///C:/dir/x.ond", "file", "://", "", -1, "C:/dir", "x.ond", {}, URL_ABSOLUTE,
         "file:///C:/dir/x.ond"},
        {"dir/file?x=1", "", "", "", -1, "dir", "file", {{"x", "1"}}, URL_RELATIVE, "dir/file?x=1"},
        {"ftp://host", "ftp", "://", "host", -1, "", "", {}, URL_ABSOLUTE, "ftp://host/"},
        {"ftp://host:8080/a/b.ond", "ftp", "://", "host", 8080, "a", "b.ond", {}, URL_ABSOLUTE,
         "ftp://host:8080/a/b.ond"},
        {"ftp://host:/x", "ftp", "://", "host:", -1, "", "x", {}, URL_ABSOLUTE, "ftp://host:/x"},
        {"FTP://host/x", "FTP", "://", "host", -1, "", "x", {}, URL_ABSOLUTE, "FTP://host/x"},
        {"http://h:12", "http", "://", "h", 12, "", "", {}, URL_ABSOLUTE, "http://h:12/"},
        {"http://h:abc/x", "http", "://", "h", 0, "", "x", {}, URL_ABSOLUTE, "http://h:0/x"},
        {"http://h/a/b:c/d", "http", "://", "h", -1, "a/b:c", "d", {}, URL_ABSOLUTE, "http://h/a/b:c/d"},
        {"http://h/p?q=a?b", "http", "://", "h", -1, "", "p", {{"q", "a?b"}}, URL_ABSOLUTE, "http://h/p?q=a?b"},
        {"http://h/d/?k=v", "http", "://", "h", -1, "d", "", {{"k", "v"}}, URL_ABSOLUTE, "http://h/d/"},
        {"mailto:someone", "mailto", ":", "someone", -1, "", "", {}, URL_ABSOLUTE, "mailto:someone/"},
        {"file:x.ond", "file", ":", "", -1, "", "x.ond", {}, URL_ABSOLUTE, "file:/x.ond"},
        {"file://server/share/x.ond", "file", "://", "server", -1, "share", "x.ond", {}, URL_ABSOLUTE,
         "file://server/share/x.ond"},
        {"file:///C|/dir/x", "file", "://", "", -1, "C:/dir", "x", {}, URL_ABSOLUTE, "file:///C:/dir/x"},
        {"file:C:\\dir\\x.ond", "file", ":", "", -1, "C:/dir", "x.ond", {}, URL_ABSOLUTE, "file:/C:/dir/x.ond"},
    };
    for (const auto& c : cases) {
        QVUrl url = parsed(c.text);
        EXPECT_EQ(url.scheme(), c.scheme) << c.text;
        EXPECT_EQ(url.separator(), c.separator) << c.text;
        EXPECT_EQ(url.host(), c.host) << c.text;
        EXPECT_EQ(url.port(), c.port) << c.text;
        EXPECT_EQ(url.directory(), c.directory) << c.text;
        EXPECT_EQ(url.fileName(), c.fileName) << c.text;
        EXPECT_EQ(pairsOf(url), c.parameters) << c.text;
        EXPECT_EQ(url.kind(), c.kind) << c.text;
        EXPECT_EQ(url.toString(), c.rebuilt) << c.text;
    }
}

TEST(QVUrl, QueryPairs)
{
    // Pairs split on '&'. A piece without '=' is dropped, while an empty name or an empty value is
    // kept.
    const struct {
        const char* text;
        Pairs parameters;
    } cases[] = {
        {"f?a=1&b=2&c=3", {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
        {"f?a=1&junk", {{"a", "1"}}},
        {"f?junk&b=2", {{"b", "2"}}}, // a pair without '=' does not swallow the next one
        {"f?a=&=v", {{"a", ""}, {"", "v"}}},
        {"f?", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pairsOf(parsed(c.text)), c.parameters) << c.text;
}

TEST(QVUrl, ParameterLookups)
{
    // A duplicate name keeps both entries, in order.
    QVUrl url = parsed("http://h/doc?img=7&cat=&img=8");
    // parameterValue matches names case-sensitively and returns the first match. It returns null
    // when the name is absent or null.
    EXPECT_STREQ(url.parameterValue("img"), "7");
    EXPECT_STREQ(url.parameterValue("cat"), "");
    EXPECT_EQ(url.parameterValue("IMG"), nullptr);
    EXPECT_EQ(url.parameterValue("item"), nullptr);
    EXPECT_EQ(url.parameterValue(nullptr), nullptr);
    const auto& p = url.parameters();
    // The last argument selects case-sensitive matching: false finds "img" for "IMG", and true
    // does not. Searching from found + 1 reaches the second img, whose value is 8.
    auto found = findUrlParameter(p.begin(), p.end(), "IMG", false);
    ASSERT_NE(found, p.end());
    EXPECT_EQ(found->value, "7");
    EXPECT_EQ(findUrlParameter(p.begin(), p.end(), "IMG", true), p.end());
    EXPECT_EQ(findUrlParameter(found + 1, p.end(), "img", true)->value, "8");
    // A parameter formats as name=value.
    EXPECT_EQ(p[0].toString(), "img=7");
}

TEST(QVUrl, SettersAndKind)
{
    QVUrl url;
    EXPECT_EQ(url.kind(), URL_EMPTY);
    EXPECT_EQ(url.toString(), "");
    // setScheme lowercases its argument and stores an empty scheme for null. Known schemes set the
    // separator: "://" for http and ftp, ":/" for file, and ":" for mailto. An unknown scheme
    // keeps the earlier separator, so gopher and null keep the ":" left by mailto.
    const struct {
        const char* scheme;
        const char* stored;
        const char* separator;
    } schemes[] = {{"HTTP", "http", "://"}, {"ftp", "ftp", "://"}, {"File", "file", ":/"},
                   {"mailto", "mailto", ":"}, {"gopher", "gopher", ":"}, {nullptr, "", ":"}};
    for (const auto& s : schemes) {
        url.setScheme(s.scheme);
        EXPECT_EQ(url.scheme(), s.stored);
        EXPECT_EQ(url.separator(), s.separator) << "an unknown scheme keeps the separator it had";
        EXPECT_EQ(url.kind(), URL_EMPTY) << "no host";
    }
    // A null separator is stored as empty, and a negative port is stored as -1.
    url.setSeparator(nullptr);
    EXPECT_EQ(url.separator(), "");
    url.setPort(-7);
    EXPECT_EQ(url.port(), -1);
    url.setPort(21);
    EXPECT_EQ(url.port(), 21);
}

TEST(QVUrl, FileUrlOfAPath)
{
    const struct {
        const char* path;
        const char* url;
        QVUrlKind kind;
    } cases[] = {
        {"C:\\data\\img.ond", "file:///C:/data/img.ond", URL_ABSOLUTE},
        {"img.ond", "./img.ond", URL_RELATIVE},
        {"/data/img.ond", "file:///data/img.ond", URL_ABSOLUTE},
        {"/img.ond", "file:///img.ond", URL_ABSOLUTE},
        {"sub/dir/img.ond", "sub/dir/img.ond", URL_RELATIVE},
    };
    for (const auto& c : cases) {
        QVUrl url{QVFileSpec(c.path)};
        EXPECT_EQ(url.toString(), c.url) << c.path;
        EXPECT_EQ(url.kind(), c.kind) << c.path;
        EXPECT_EQ(url.scheme(), "file");
        EXPECT_EQ(url.separator(), "://");
    }
}

TEST(StringUtil, TextFunctions)
{
    // directoryPart cuts at the last given separator and returns forward slashes; no separator, or
    // only a leading one, gives an empty result.
    EXPECT_EQ(directoryPart("a/b/c", '/'), "a/b");
    EXPECT_EQ(directoryPart("a\\b\\c", '\\'), "a/b");
    EXPECT_EQ(directoryPart("abc", '/'), "");
    EXPECT_EQ(directoryPart("/abc", '/'), "");
    std::string s = "a\\b/c\\";
    slashesToForward(s);
    EXPECT_EQ(s, "a/b/c/");
    EXPECT_EQ(intToString(-42), "-42");
    EXPECT_EQ(intToString(0), "0");
    EXPECT_EQ(toLowerString("MiXeD1"), "mixed1");
    // Null inputs count as empty strings for toLowerString and compareIgnoreCase.
    EXPECT_EQ(toLowerString(nullptr), "");
    EXPECT_EQ(compareIgnoreCase("Img", "iMG"), 0);
    EXPECT_NE(compareIgnoreCase("img", "imgs"), 0);
    EXPECT_EQ(compareIgnoreCase(std::string("CAT"), std::string("cat")), 0);
    EXPECT_EQ(compareIgnoreCase(nullptr, ""), 0);
}
