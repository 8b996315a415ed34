/*
 * Turns a document URL into a cache file path. The host, the "cat" value and the item ("img", else
 * "item") each become one flat path component, privateFolderPath makes the folders under the root,
 * and the item plus ".qlt" names the file.
 */
#include "decoder_shell/QuibletCachePath.h"

#include "platform/PrivateFolder.h"
#include "platform/UserFolders.h"
#include "support/QVUrl.h"

#include <cstdio>

namespace Quorvel {

namespace {

constexpr size_t MAX_COMPONENT_BYTES = 128;
// With the 17-byte digest tail added, a shortened name is at most 117 bytes, which stays under the
// 128-byte limit.
constexpr size_t KEPT_PREFIX_BYTES = 100;
constexpr char CACHE_FOLDER[] = "Quorvel";
constexpr char DOCUMENTS_FOLDER[] = "quiblets";
constexpr char CACHE_EXTENSION[] = ".qlt";

// This is 64-bit FNV-1a over the bytes. It only keeps shortened names that share a prefix apart.
uint64_t digest(const std::string& text)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Cuts at most `bytes` bytes without splitting a UTF-8 sequence.
std::string utf8Prefix(const std::string& text, size_t bytes)
{
    size_t end = std::min(bytes, text.size());
    // Steps back over continuation bytes (10xxxxxx). For example, with a limit of 100 and a
    // two-byte character at bytes 99 and 100, byte 100 is a continuation, so end becomes 99 and
    // the whole character is dropped.
    while (end > 0 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

std::string shortened(const std::string& text, size_t limit)
{
    if (text.size() <= limit)
        return text;
    char tail[24];
    // The tail is '-' followed by 16 hex digits, which is 17 characters and fits the 24-byte
    // buffer.
    std::snprintf(tail, sizeof tail, "-%016llx", static_cast<unsigned long long>(digest(text)));
    return utf8Prefix(text, KEPT_PREFIX_BYTES) + tail;
}

std::string withoutSeparators(std::string text)
{
    for (char& c : text)
        if (isPathSeparator(c) || c == '\0')
            c = '-';
    return text;
}

} // namespace

std::string cacheComponent(const std::string& text)
{
    std::string name = withoutSeparators(text);
    // The prefix keeps "." and ".." from naming the current or parent folder, and gives an empty
    // host or category a real folder, "_".
    if (name.empty() || name == "." || name == "..")
        name = "_" + name;
    return shortened(name, MAX_COMPONENT_BYTES);
}

bool cacheLocation(const char* documentName, std::string& host, std::string& category, std::string& fileName)
{
    QVUrl url;
    // A null documentName is parsed as an empty string rather than passed on.
    url.parse(documentName ? documentName : "");
    const char* item = url.parameterValue("img");
    if (!item)
        item = url.parameterValue("item");
    if (!item)
        return false;
    const char* category_ = url.parameterValue("cat");
    host = cacheComponent(url.host());
    category = cacheComponent(category_ ? category_ : "");
    // A leading separator names the same file; the rest become '-' as always.
    std::string itemName = item;
    if (!itemName.empty() && isPathSeparator(itemName[0]))
        itemName.erase(0, 1);
    // The item skips the '_' prefix. The appended extension already keeps "", "." and ".." from
    // being folder names: ".." becomes "...qlt".
    fileName = shortened(withoutSeparators(itemName), MAX_COMPONENT_BYTES) + CACHE_EXTENSION;
    return true;
}

QVFileSpec makeCachePath(const char* documentName, const char* root)
{
    std::string host, category, fileName;
    if (!root || !cacheLocation(documentName, host, category, fileName))
        return QVFileSpec();
    // Cached documents are the user's alone: no cache rather than one in a folder others reach.
    const std::string folder = privateFolderPath(root, {CACHE_FOLDER, DOCUMENTS_FOLDER, host, category});
    if (folder.empty())
        return QVFileSpec();
    return QVFileSpec(folder.c_str(), fileName.c_str());
}

QVFileSpec quibletCachePath(const char* documentName)
{
    // The temporary string lives until the end of the full expression, so its c_str stays valid
    // throughout makeCachePath.
    return makeCachePath(documentName, userCacheFolder().c_str());
}

} // namespace Quorvel
