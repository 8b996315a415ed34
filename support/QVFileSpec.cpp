#include "support/QVFileSpec.h"

#include "platform/WinFile.h"
#include "support/QVUtilException.h"
#include "support/TextConversion.h"

#include <cstdio>
#include <cstring>

namespace Quorvel {

QVFileSpec::QVFileSpec(const QVFileSpec& other) : path_(other.path_), hasPath_(other.hasPath_) {}

QVFileSpec::QVFileSpec(QVFileSpec&& other) noexcept
    : path_(std::move(other.path_)), hasPath_(other.hasPath_), native_(std::move(other.native_)),
      hasNative_(other.hasNative_)
{
    other.path_.clear();
    other.hasPath_ = false;
    other.native_.clear();
    other.hasNative_ = false;
}

QVFileSpec::QVFileSpec(const char* nativePath)
{
    if (nativePath != nullptr)
        assignUtf8(nativeToUtf8(nativePath));
}

QVFileSpec::QVFileSpec(const char* nativeDirectory, const char* nativeName)
{
    const std::string directory = nativeToUtf8(nativeDirectory);
    const std::string name = nativeToUtf8(nativeName);
    setComponents(nativeDirectory ? directory.c_str() : nullptr, nativeName ? name.c_str() : nullptr);
}

QVFileSpec::QVFileSpec(const char* nativePart1, const char* nativePart2, const char* nativePart3)
{
    const std::string part1 = nativeToUtf8(nativePart1);
    const std::string part2 = nativeToUtf8(nativePart2);
    const std::string part3 = nativeToUtf8(nativePart3);
    setComponents(nativePart1 ? part1.c_str() : nullptr, nativePart2 ? part2.c_str() : nullptr,
                  nativePart3 ? part3.c_str() : nullptr);
}

QVFileSpec::QVFileSpec(const char16_t* widePath)
{
    if (widePath != nullptr)
        assignUtf8(utf16ToUtf8Prefix(widePath, std::char_traits<char16_t>::length(widePath)));
}

QVFileSpec& QVFileSpec::operator=(const QVFileSpec& other)
{
    if (this != &other && other.hasPath_)
        assignUtf8(other.path_);
    hasNative_ = false;
    native_.clear();
    return *this;
}

QVFileSpec& QVFileSpec::operator=(QVFileSpec&& other) noexcept
{
    if (this != &other && other.hasPath_) {
        path_ = std::move(other.path_);
        hasPath_ = true;
        other.path_.clear();
        other.hasPath_ = false;
        other.hasNative_ = false;
        other.native_.clear();
    }
    hasNative_ = false;
    native_.clear();
    return *this;
}

void QVFileSpec::assignUtf8(std::string path)
{
    path_ = std::move(path);
    hasPath_ = true;
    hasNative_ = false;
    native_.clear();
}

void QVFileSpec::setComponents(const char* utf8Part1, const char* utf8Part2, const char* utf8Part3)
{
    if (utf8Part1 == nullptr) {
        path_.clear();
        hasPath_ = false;
        hasNative_ = false;
        native_.clear();
        return;
    }
    // Built aside first: the parts may point into path_.
    std::string joined(utf8Part1);
    auto append = [&joined](const char* part) {
        while (!joined.empty() && isPathSeparator(joined.back()))
            joined.pop_back();
        joined.push_back(QV_PATH_SEPARATOR);
        joined.append(part);
    };
    if (utf8Part2 != nullptr) {
        append(utf8Part2);
        if (utf8Part3 != nullptr)
            append(utf8Part3);
    }
    assignUtf8(std::move(joined));
}

const char* QVFileSpec::nativePath() const
{
    if (!hasPath_)
        return nullptr;
    if (!hasNative_) {
        native_ = utf8ToNative(path_.c_str());
        hasNative_ = true;
    }
    return native_.c_str();
}

bool QVFileSpec::isAbsolute() const
{
    if (!hasPath_ || path_.empty())
        return false;
    const char* p = path_.c_str();
    // A '/' root is this system's absolute form; "\\server" and drive roots are kept for
    // paths that come from hosts in the Windows form.
    if (p[0] == '/')
        return true;
    if (isPathSeparator(p[0]) && isPathSeparator(p[1]))
        return true;
    return p[0] >= 'A' && p[0] <= 'z' && p[1] == ':' && isPathSeparator(p[2]);
}

// Index of the last component, after stepping back over trailing separators (a separator
// right after ':' belongs to a drive root and is not skipped).
size_t QVFileSpec::lastComponentStart() const
{
    size_t i = path_.size();
    while (i > 0 && isPathSeparator(path_[i - 1]) && !(i >= 2 && path_[i - 2] == ':'))
        --i;
    while (i > 0 && !isPathSeparator(path_[i - 1]))
        --i;
    return i;
}

const char* QVFileSpec::fileName() const
{
    if (!hasPath_)
        return nullptr;
    const size_t i = lastComponentStart();
    // A bare drive root such as C:\ is its own name.
    if (i >= 2 && i == path_.size() && path_[i - 2] == ':')
        return path_.c_str();
    return path_.c_str() + i;
}

QVFileSpec QVFileSpec::parent() const
{
    QVFileSpec result;
    if (!hasPath_) {
        result.assignUtf8(".");
        return result;
    }
    const size_t i = lastComponentStart();
    if (i == 0) {
        if (!path_.empty() && isPathSeparator(path_[0]))
            result.assignUtf8(std::string(1, path_[0]));
        else
            result.assignUtf8(".");
        return result;
    }
    std::string head = path_.substr(0, i);
    // Drop the separator before the name, unless it is a root: "/x" and "C:\x" keep it.
    if (head.size() > 1 && isPathSeparator(head.back()) && head[head.size() - 2] != ':')
        head.pop_back();
    result.assignUtf8(std::move(head));
    return result;
}

void QVFileSpec::replaceExtension(const char* nativeExtension)
{
    if (!hasPath_)
        return;
    // Only a '.' inside the file name counts: "dir.v2/img" has no extension.
    const size_t dot = path_.find_last_of('.');
    if (dot == std::string::npos)
        return;
    const size_t separator = path_.find_last_of("/\\");
    if (separator != std::string::npos && separator > dot)
        return;
    std::string replaced = path_.substr(0, dot + 1);
    replaced += nativeToUtf8(nativeExtension);
    assignUtf8(std::move(replaced));
}

bool fileExists(const QVFileSpec& fileSpec)
{
    const char* path = fileSpec.nativePath();
    if (path == nullptr)
        return false;
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return false;
    std::fclose(file);
    // Folders open as streams here but not on the systems hosts expect; they are not files.
    return !isDirectory(fileSpec);
}

int64_t fileSize(const QVFileSpec& fileSpec)
{
    if (!fileExists(fileSpec))
        return -1;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(fileSpec.nativePath(), GetFileExInfoStandard, &data))
        return -1;
    return static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

bool isDirectory(const QVFileSpec& fileSpec)
{
    const char* path = fileSpec.nativePath();
    if (path == nullptr)
        return false;
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool isValidPath(const QVFileSpec& fileSpec)
{
    const char* path = fileSpec.nativePath();
    if (path == nullptr)
        return true;
    if (path[0] == ':' || std::strpbrk(path, "*?\"<>|") != nullptr)
        return false;
    // A drive part ("X:") must name something the system can reach.
    if (path[0] != '\0' && path[1] == ':') {
        const char drive[3] = {path[0], ':', '\0'};
        if (GetFileAttributesA(drive) == INVALID_FILE_ATTRIBUTES &&
            GetLastError() == static_cast<DWORD>(ERROR_PATH_NOT_FOUND))
            return false;
    }
    return true;
}

int makeDirectory(const QVFileSpec& fileSpec, bool recursive)
{
    if (!isValidPath(fileSpec))
        return QV_STS_DIRECTORY_FAILED;
    const char* path = fileSpec.nativePath();
    if (path == nullptr || *path == '\0' || isDirectory(fileSpec))
        return 0;
    if (recursive) {
        const QVFileSpec parentSpec = fileSpec.parent();
        // A root is its own parent: stop there instead of recursing for ever.
        if (std::strcmp(parentSpec.utf8Path(), fileSpec.utf8Path()) != 0) {
            if (int status = makeDirectory(parentSpec, true))
                return status;
        }
    }
    if (CreateDirectoryA(path, nullptr))
        return 0;
    // Another thread or process may have made it meanwhile.
    return isDirectory(fileSpec) ? 0 : QV_STS_DIRECTORY_FAILED;
}

} // namespace Quorvel
