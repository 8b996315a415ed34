#pragma once
// A file path held as UTF-8 text, with its native narrow form made on demand, and the
// file-system queries built on it.
#include <cstdint>
#include <string>

namespace Quorvel {

// Joining writes this separator; parsing accepts both '/' and '\'.
constexpr char QV_PATH_SEPARATOR = '/';

inline bool isPathSeparator(char c)
{
    return c == '/' || c == '\\';
}

class QVFileSpec {
public:
    QVFileSpec() = default;
    QVFileSpec(const QVFileSpec& other);
    // The source is left empty.
    QVFileSpec(QVFileSpec&& other) noexcept;
    // A null argument gives an empty fileSpec.
    explicit QVFileSpec(const char* nativePath);
    QVFileSpec(const char* nativeDirectory, const char* nativeName);
    QVFileSpec(const char* nativePart1, const char* nativePart2, const char* nativePart3);
    explicit QVFileSpec(const char16_t* widePath);
    ~QVFileSpec() = default;

    // An empty source leaves this path as it was.
    QVFileSpec& operator=(const QVFileSpec& other);
    QVFileSpec& operator=(QVFileSpec&& other) noexcept;

    // Joins up to three UTF-8 parts with one separator between them; the parts may point into
    // this fileSpec's own path. A null first part empties the fileSpec.
    void setComponents(const char* utf8Part1, const char* utf8Part2 = nullptr, const char* utf8Part3 = nullptr);
    void setPath(const char* utf8Path) { setComponents(utf8Path); }

    bool isEmpty() const { return !hasPath_; }
    // The UTF-8 path, or null for an empty fileSpec.
    const char* utf8Path() const { return hasPath_ ? path_.c_str() : nullptr; }
    // The native form (cached until the next change), or null for an empty fileSpec.
    const char* nativePath() const;

    bool isAbsolute() const;
    QVFileSpec parent() const;
    // Points into the UTF-8 path at its last component; null for an empty fileSpec.
    const char* fileName() const;
    // Replaces the text after the last '.' of the file name; a name without '.' is left as is.
    void replaceExtension(const char* nativeExtension);

private:
    void assignUtf8(std::string path);
    size_t lastComponentStart() const;

    std::string path_;
    bool hasPath_ = false;
    mutable std::string native_;
    mutable bool hasNative_ = false;
};

bool fileExists(const QVFileSpec& fileSpec);
// The size in bytes, or -1 when the file is missing or cannot be queried.
int64_t fileSize(const QVFileSpec& fileSpec);
bool isDirectory(const QVFileSpec& fileSpec);
bool isValidPath(const QVFileSpec& fileSpec);
// 0, or QV_STS_DIRECTORY_FAILED for an invalid path or a directory that could not be made.
int makeDirectory(const QVFileSpec& fileSpec, bool recursive);

} // namespace Quorvel
