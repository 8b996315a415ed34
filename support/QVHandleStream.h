#pragma once
// A byte stream over an operating-system file handle with 64-bit positions; used for files of
// 2 GB and more.
#include "platform/WinTypes.h"
#include "support/QVStream.h"

#include <string>

namespace Quorvel {

class QVHandleStream : public QVStream {
public:
    QVHandleStream() = default;
    ~QVHandleStream() override;

    bool isEOF() const override { return eof_; }
    bool isOpen() const override { return handle_ != nullptr; }
    // Mode "r" opens an existing file, "w" creates or truncates one; "+" adds the other access.
    int open() override;
    int close() override;
    uint32_t read(void* buffer, uint32_t length) override;
    uint32_t write(const void* buffer, uint32_t length) override;
    int seek(int64_t offset, int origin) override;
    int64_t tell() override;
    // A closed stream on the same file; a writing mode never truncates the file again.
    QVStream* duplicate() override;
    int getLastError() const override { return 1; }
    const char* getURI() const override { return uri_.c_str(); }

    // Stores the path and mode (closing the stream first); opens nothing.
    int initialize(const char* nativePath, const char* mode);

    const std::string& path() const { return path_; }
    const std::string& mode() const { return mode_; }

private:
    void reset();

    HANDLE handle_ = nullptr;
    bool eof_ = false;
    std::string path_;
    std::string mode_;
    std::string uri_;
    bool initialized_ = false;
    int direction_ = 0;  // 0 none, 1 read, 2 write
};

// 1 for the Windows 95 family with minor version 0, 2 for its later members, 3 for the NT
// family, 0 otherwise.
int osPlatform();

// The mode a second opener of a file uses: the same access, without truncating or creating
// ("w" becomes "r+", "w+" becomes "r+"; other modes are kept).
std::string reopeningMode(const std::string& mode);

} // namespace Quorvel
