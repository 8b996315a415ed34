#pragma once
// A growable in-memory stream. Its memory comes through replaceable allocation callbacks so
// that callers with their own heaps can hand it theirs; content is limited to 0x7FFFFFFF bytes.
#include "support/QVStream.h"

#include <cstddef>
#include <cstdint>

namespace Quorvel {

class QVDynamicMemStream : public QVStream {
public:
    using AllocFunc = void* (*)(size_t bytes);
    using ReleaseFunc = void (*)(void* block);
    using ReallocFunc = void* (*)(void* block, size_t bytes);

    static constexpr uint32_t MAX_CONTENT = 0x7FFFFFFFu;

    QVDynamicMemStream();
    ~QVDynamicMemStream() override;

    bool isEOF() const override { return eof_; }
    bool isOpen() const override { return open_; }
    int open() override;
    int close() override;
    uint32_t read(void* buffer, uint32_t length) override;
    uint32_t write(const void* buffer, uint32_t length) override;
    int seek(int64_t offset, int origin) override;
    int64_t tell() override;
    QVStream* duplicate() override;
    int getLastError() const override { return lastError_; }
    const char* getURI() const override;

    // Stores the callbacks (realloc may be null), then initialize(capacity).
    int initializeWithAllocator(uint32_t capacity, AllocFunc alloc, ReleaseFunc release, ReallocFunc realloc);
    // Allocates the buffer; the stream stays closed. A previous buffer is released first.
    int initialize(uint32_t capacity);

    // The content, for callers that read it in place.
    const uint8_t* data() const { return buffer_; }
    uint32_t size() const { return size_; }
    uint32_t capacity() const { return capacity_; }

private:
    bool reserve(uint64_t needed);
    void releaseBuffer();

    uint8_t* buffer_ = nullptr;
    uint32_t initialCapacity_ = 0;
    uint32_t capacity_ = 0;
    uint32_t size_ = 0;
    int32_t position_ = -1;
    bool open_ = false;
    AllocFunc alloc_;
    ReleaseFunc release_;
    ReallocFunc realloc_;
    int lastError_ = 1;
    bool eof_ = false;
};

} // namespace Quorvel
