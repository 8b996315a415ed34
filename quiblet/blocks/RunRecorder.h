#pragma once
// Turns the segments a rate allocator chooses into the run list of a data request: a chosen
// segment that lacks its data is wanted, everything else is not.
#include "quiblet/alloc/SegmentRecorder.h"

namespace Quorvel {

class RunListWriter;

class RunRecorder : public SegmentRecorder {
public:
    // The writer is not owned.
    explicit RunRecorder(RunListWriter& writer) : writer_(writer) {}

    int begin() override { return 0; }
    int record(const BlockKey& key, const BlockEntry& entry) override;
    int skipOne() override;
    int skip(uint64_t count) override;
    int finish() override { return 0; }

private:
    RunListWriter& writer_;
};

} // namespace Quorvel
