#pragma once
// A window [start, end) of another stream shown as a stream of its own; positions seen through
// it are relative to start, the inner stream is positioned absolutely. Windows over one inner
// stream share its position, so each positions it (open or seek) before transferring.
#include "support/QVStream.h"

#include <cstdint>

namespace Quorvel {

class QVSubStream : public QVStream {
public:
    QVSubStream() = default;
    ~QVSubStream() override;

    bool isEOF() const override { return eof_; }
    bool isOpen() const override;
    int open() override;
    int close() override;
    uint32_t read(void* buffer, uint32_t length) override;
    uint32_t write(const void* buffer, uint32_t length) override;
    int seek(int64_t offset, int origin) override;
    int64_t tell() override;
    QVStream* duplicate() override;
    int getLastError() const override { return 1; }
    const char* getURI() const override;

    // Returns 1 (taking no ownership) when end < start.
    int initialize(QVStream* inner, int64_t start, int64_t end, bool owns);

    QVStream* inner() const { return inner_; }
    int64_t start() const { return start_; }
    int64_t end() const { return end_; }

private:
    void reset();

    QVStream* inner_ = nullptr;
    bool owns_ = false;
    int64_t start_ = 0;
    int64_t end_ = 0;
    bool eof_ = false;
};

} // namespace Quorvel
