#pragma once
// A byte stream over a stdio stream, limited to 32-bit offsets; its path may be given as native
// narrow text, UTF-8 or UTF-16.
#include "support/QVStream.h"

#include <cstdio>
#include <string>

namespace Quorvel {

class QVFileStream : public QVStream {
public:
    // What the path was given as.
    enum PathKind { PATH_NONE = 0, PATH_UTF8 = 1, PATH_WIDE = 2, PATH_NATIVE = 3 };

    QVFileStream() = default;
    ~QVFileStream() override;

    bool isEOF() const override;
    bool isOpen() const override { return file_ != nullptr; }
    int open() override;
    int close() override;
    uint32_t read(void* buffer, uint32_t length) override;
    uint32_t write(const void* buffer, uint32_t length) override;
    // 145011 for an offset outside the signed 32-bit range.
    int seek(int64_t offset, int origin) override;
    int64_t tell() override;
    // A closed stream on the same file; a writing mode never truncates the file again.
    QVStream* duplicate() override;
    int getLastError() const override { return 1; }
    const char* getURI() const override { return uri_.c_str(); }

    // Each stores the path and mode (closing the stream first); none opens.
    int initialize(const char* nativePath, const char* mode);
    int initializeUtf8(const char* utf8Path, const char* mode);
    int initializeWide(const char16_t* widePath, const char16_t* wideMode);

    PathKind pathKind() const { return kind_; }

private:
    void reset();
    int store(PathKind kind, std::string path, std::string mode, std::string uri);

    FILE* file_ = nullptr;
    int direction_ = 0;  // 0 none, 1 read, 2 write
    // Narrow texts for the native and UTF-8 kinds, UTF-16 for the wide kind.
    std::string path_;
    std::string mode_;
    std::u16string widePath_;
    std::u16string wideMode_;
    PathKind kind_ = PATH_NONE;
    std::string uri_;
};

} // namespace Quorvel
