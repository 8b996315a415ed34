#pragma once
// A memory-backed QVStream whose failures are scripted: reads or writes that stop after a
// number of bytes, failing tell and seek, a chosen last error, and short reads that do or do not
// report the end. Used to drive every failure path of stream users.
#include "support/QVStream.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QuorvelTest {

class FaultyStream : public Quorvel::QVStream {
public:
    explicit FaultyStream(std::vector<uint8_t> content = {});

    // Script. A limit of -1 means no limit; limits count bytes transferred since construction.
    int64_t readLimit = -1;
    int64_t writeLimit = -1;
    bool shortReadSetsEOF = true;   // false: a read cut by readLimit looks like an error
    bool failTell = false;
    int64_t failTellAfter = -1;     // tell fails from its N-th call on (0 = the first)
    bool failSeek = false;
    int seekStatus = 1;             // status returned by a failing seek
    int lastError = 1;
    bool failOpen = false;
    bool failDuplicate = false;

    bool isEOF() const override { return eof_; }
    bool isOpen() const override { return open_; }
    int open() override;
    int close() override;
    uint32_t read(void* buffer, uint32_t length) override;
    uint32_t write(const void* buffer, uint32_t length) override;
    int seek(int64_t offset, int origin) override;
    int64_t tell() override;
    QVStream* duplicate() override;
    int getLastError() const override { return lastError; }
    const char* getURI() const override { return "faulty:"; }

    const std::vector<uint8_t>& content() const { return content_; }
    int64_t position() const { return position_; }
    int openCount() const { return openCount_; }
    int closeCount() const { return closeCount_; }

private:
    std::vector<uint8_t> content_;
    int64_t position_ = 0;
    int64_t readTotal_ = 0;
    int64_t writeTotal_ = 0;
    int64_t tellCalls_ = 0;
    bool open_ = true;
    bool eof_ = false;
    int openCount_ = 0;
    int closeCount_ = 0;
};

} // namespace QuorvelTest
