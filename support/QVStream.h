#pragma once
// The one byte-stream interface through which every file and memory transfer of the libraries
// goes. A stream is constructed closed, initialised with what it works on, then opened; whoever
// created it owns it, closing does not destroy it and destroying closes it.
#include <cstdint>

namespace Quorvel {

// Seek origins.
enum : int {
    QV_SEEK_BEG = 1,
    QV_SEEK_CUR = 2,
    QV_SEEK_END = 3,
};

class QVStream {
public:
    virtual ~QVStream() = default;

    // True after a read delivered fewer bytes than asked.
    virtual bool isEOF() const = 0;
    virtual bool isOpen() const = 0;
    // 0, or a status.
    virtual int open() = 0;
    virtual int close() = 0;
    // Bytes transferred; 0 on failure or at the end.
    virtual uint32_t read(void* buffer, uint32_t length) = 0;
    virtual uint32_t write(const void* buffer, uint32_t length) = 0;
    // origin is QV_SEEK_BEG, QV_SEEK_CUR or QV_SEEK_END; 0, or a status.
    virtual int seek(int64_t offset, int origin) = 0;
    // Position from the start; negative on failure.
    virtual int64_t tell() = 0;
    // A new stream on the same data, owned by the caller; null on failure.
    virtual QVStream* duplicate() = 0;
    virtual int getLastError() const = 0;
    // Identifier text of the stream, owned by the stream.
    virtual const char* getURI() const = 0;

protected:
    QVStream() = default;
    QVStream(const QVStream&) = delete;
    QVStream& operator=(const QVStream&) = delete;
};

} // namespace Quorvel
