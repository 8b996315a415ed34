/*
 * String rules for the registered file types. An extension is taken only from the file name part
 * of a path, and it matches a registered value, in any case, when the value contains it. Filter
 * entries are packed as NUL-terminated description and pattern pairs, which chosenExtension walks
 * again to find an entry by its 1-based index. fitNameToExtension uses the same file-name rule as
 * pathExtension to decide whether the typed name already ends in the chosen extension.
 */
#include "export/ExportFileTypes.h"

#include <cctype>
#include <cstring>

namespace Quorvel {

namespace {

size_t fileNameStart(const std::string& path)
{
    // Both separators count, so in "a/b\\c.txt" the file name starts after the backslash.
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? 0 : slash + 1;
}

bool equalIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string lowerCase(const char* text)
{
    std::string out = text;
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

std::string pathExtension(const char* path)
{
    std::string text = path ? path : "";
    size_t dot = text.find_last_of('.');
    // A dot before the file name's start belongs to a directory: in "dir.v2\\readme" the dot is at
    // 3 and the name starts at 7, so the extension is empty.
    if (dot == std::string::npos || dot < fileNameStart(text))
        return std::string();
    return text.substr(dot + 1);
}

bool extensionMatches(const char* registeredExt, const char* extension)
{
    if (extension == nullptr || *extension == '\0')
        return true;
    if (registeredExt == nullptr || *registeredExt == '\0')
        return false;
    // This is a substring test, so "tif" is served by both "tif" and "tifw", and "JPG" is served
    // by "jpg".
    return lowerCase(registeredExt).find(lowerCase(extension)) != std::string::npos;
}

ExportFilter::ExportFilter()
{
    std::memset(buffer_, 0, sizeof buffer_);
}

bool ExportFilter::add(const char* description, const char* extension)
{
    size_t descriptionLength = std::strlen(description) + 1;
    // The pattern takes two bytes for "*.", then the extension and its NUL; "jpg" gives 6.
    size_t patternLength = 2 + std::strlen(extension) + 1;
    // Room for this entry and the closing NUL of the list.
    if (used_ + descriptionLength + patternLength + 1 > sizeof buffer_)
        return false;
    std::memcpy(buffer_ + used_, description, descriptionLength);
    used_ += descriptionLength;
    buffer_[used_++] = '*';
    buffer_[used_++] = '.';
    // The extension is copied with its NUL; the zeroed buffer and the extra byte reserved by the
    // size check supply the list's closing NUL.
    std::memcpy(buffer_ + used_, extension, patternLength - 2);
    used_ += patternLength - 2;
    ++entries_;
    return true;
}

std::string chosenExtension(const char* filter, unsigned index)
{
    unsigned entry = 0;
    const char* p = filter;
    while (*p != '\0') {
        p += std::strlen(p) + 1; // the description
        // A NUL where a pattern should start means the list ended after a lone description.
        if (*p == '\0')
            break;
        const char* pattern = p;
        p += std::strlen(p) + 1;
        if (++entry == index) {
            const char* dot = std::strchr(pattern, '.');
            // The extension starts at the pattern's first dot, so "*.jpg" gives ".jpg".
            return dot ? std::string(dot) : std::string();
        }
    }
    return std::string();
}

bool fitNameToExtension(std::string& name, const std::string& extension, size_t capacity)
{
    size_t start = fileNameStart(name);
    size_t dot = name.find_last_of('.');
    std::string typed = dot == std::string::npos || dot < start ? std::string() : name.substr(dot);
    // With ".jpg", the name "photo.JPG" stays as it is, while "photo.png" becomes "photo.png.jpg".
    std::string fitted = equalIgnoringCase(typed, extension) ? name : name + extension;
    // The +1 leaves room for the NUL that the caller's fixed buffer needs.
    if (fitted.size() + 1 > capacity)
        return false;
    name = fitted;
    return true;
}

} // namespace Quorvel
