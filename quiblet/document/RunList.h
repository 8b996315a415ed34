#pragma once
// Run lists and the precinct streams that carry them: which segments of an image (one bit plane
// of one band of one code block, in the block-cursor order of the stream's code) a request
// wants, as runs of (count, wanted).
//
// Precinct stream: the tag "prc" 0x01, the code byte (a block order kind), the data length as a
// variable-length number without flag bits, then the data. Each run is a variable-length number
// with one flag bit (0x80: wanted) whose value is the run's segment count.
#include "support/QVDynamicMemStream.h"

#include <cstdint>

namespace Quorvel {

constexpr uint8_t kPrecinctTag[4] = {'p', 'r', 'c', 0x01};
constexpr uint8_t kRunWanted = 0x80;
// Bytes of a request that are not its runs: what the run budget leaves for the rest.
constexpr uint32_t kRequestOverhead = 18;

class RunListWriter {
public:
    RunListWriter() = default;
    RunListWriter(const RunListWriter&) = delete;
    RunListWriter& operator=(const RunListWriter&) = delete;

    // requestBudget -1 means no limit; the run budget is requestBudget - 18 as an unsigned
    // 32-bit number. 0 or the memory stream's status.
    int init(uint8_t code, int32_t requestBudget);
    // Merges the run into the pending one or writes the pending one. Once a run does not fit
    // the budget, it and every later run become one pending unwanted run.
    int addRun(uint64_t count, bool wanted);
    // Writes the pending run, past the budget if need be; once, after the last addRun.
    int flush();
    // The precinct stream: 0, 2002, or the stream's status.
    int write(QVStream& stream);

    // No wanted run was closed (also one dropped for the budget).
    bool nothingRequested() const { return nothingRequested_; }
    uint8_t code() const { return code_; }
    uint32_t bytesUsed() const { return bytesUsed_; }

private:
    int encodePending(uint8_t (&bytes)[8]) const;
    int append(const uint8_t* bytes, uint32_t length);

    uint8_t code_ = 0;
    QVDynamicMemStream data_;
    bool pendingWanted_ = false;
    uint64_t pendingCount_ = 0;
    bool nothingRequested_ = true;
    uint32_t runBudget_ = 0;
    uint32_t bytesUsed_ = 0;
};

class RunListReader {
public:
    RunListReader() = default;
    RunListReader(const RunListReader&) = delete;
    RunListReader& operator=(const RunListReader&) = delete;

    // Reads one precinct stream: 2001 short tag or code, 2006 wrong tag, 2010 over-long length,
    // 2001 or the stream's status when the data are cut short.
    int read(QVStream& stream);
    int rewind();
    // The next run: 2010 over-long, 2001 when it is cut short, or the stream's status.
    int readRun(uint64_t& count, bool& wanted);
    bool atEnd();

    uint8_t code() const { return code_; }
    uint64_t dataLength() const { return dataLength_; }

private:
    uint8_t code_ = 0;
    QVDynamicMemStream data_;
    uint64_t dataLength_ = 0;
};

} // namespace Quorvel
