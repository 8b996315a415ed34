#pragma once
// Rate allocation: which bit-plane segments of a document image go out in a data request or a
// written container. Without a limit every available segment goes (plain allocation); with a
// byte budget or a distortion target a greedy selection by rate-distortion slope over the whole
// image decides which missing segments to ask for (limited allocation).
#include "format/og3/BlockKey.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Quorvel {

class BlockCandidate;
class BlockEntry;
class BlockMover;
class BlockSource;
class EncodingSettings;
class InterruptHook;
class OG3ImageInfoRecord;
class ProgressHook;
class SegmentRecorder;
class SubbandWeights;
struct Proposal;

// Bytes of a length field whose first byte carries 7 - flagBits value bits and every further
// byte 7 (at most 9).
int varintLength(uint64_t value, int flagBits);

class RateAllocator {
public:
    RateAllocator(const OG3ImageInfoRecord& record, ProgressHook* progressHook, InterruptHook* interruptHook,
                  SegmentRecorder& recorder, uint64_t targetSize, float distortionTarget);
    virtual ~RateAllocator();
    RateAllocator(const RateAllocator&) = delete;
    RateAllocator& operator=(const RateAllocator&) = delete;

    // One item (a code block's band) in block-order, band order; null for a band without
    // segments. The allocator owns the candidate from here on.
    virtual int addBlock(std::unique_ptr<BlockCandidate> candidate) = 0;
    // count items without segments, as count calls of addBlock(nullptr) would add them.
    virtual int addEmptyBlocks(uint64_t count);
    virtual uint8_t passCount() const { return 1; }
    virtual uint8_t currentPass() const { return 1; }
    // The interrupt hook's status, then the progress hook's; 0 otherwise.
    int reportProgress();
    virtual std::unique_ptr<BlockMover> createMover(int orderKind, const EncodingSettings& settings,
                                                    BlockSource& source) = 0;

    bool intersects(const BlockKey& key) const;
    // Blocks from the key's on, in its subband's row-major order, that in a row do not intersect
    // (0 when the key's does).
    uint64_t missesFrom(const BlockKey& key) const;
    // A segment's distortion decrease weighted for its band, subband and level.
    float weight(float value, const BlockKey& key) const;
    void setWeights(std::unique_ptr<SubbandWeights> weights);
    // Data requests: the candidates are the segments whose length is known and whose data is missing.
    void setRequestMode(bool on) { requestMode_ = on; }
    bool requestMode() const { return requestMode_; }

    int record(const BlockKey& key, const BlockEntry& entry);
    int skipOne();
    int skip(uint64_t count);

    const OG3ImageInfoRecord& imageRecord() const { return record_; }
    SegmentRecorder& recorder() const { return recorder_; }
    uint64_t targetSize() const { return targetSize_; }
    uint64_t totalItems() const { return totalItems_; }
    uint64_t doneItems() const { return doneItems_; }

protected:
    const OG3ImageInfoRecord& record_;
    ProgressHook* progressHook_;
    InterruptHook* interruptHook_;
    uint64_t targetSize_;
    float distortionTarget_;
    uint64_t totalItems_;
    uint64_t doneItems_ = 0;
    std::unique_ptr<SubbandWeights> weights_;
    SegmentRecorder& recorder_;
    bool requestMode_ = false;
};

class PlainAllocator : public RateAllocator {
public:
    PlainAllocator(const OG3ImageInfoRecord& record, ProgressHook* progressHook, InterruptHook* interruptHook,
                   SegmentRecorder& recorder);
    // Counts the item; the plain mover emits the segments itself.
    int addBlock(std::unique_ptr<BlockCandidate> candidate) override;
    int addEmptyBlocks(uint64_t count) override;
    std::unique_ptr<BlockMover> createMover(int orderKind, const EncodingSettings& settings,
                                            BlockSource& source) override;
};

class LimitedAllocator : public RateAllocator {
public:
    // Images with more items than this are refused (2012) rather than given arrays of any size.
    static constexpr uint64_t kMaxItems = uint64_t(1) << 24;

    // source: where missing segments are fetched from when the selection is emitted.
    LimitedAllocator(const OG3ImageInfoRecord& record, ProgressHook* progressHook, InterruptHook* interruptHook,
                     SegmentRecorder& recorder, BlockSource& source, uint64_t targetSize, float distortionTarget);
    ~LimitedAllocator() override;

    // Collects the items; the last one runs the selection and emits every item. 2009 for an
    // item beyond the image's, 2012 when the arrays cannot be had.
    int addBlock(std::unique_ptr<BlockCandidate> candidate) override;
    std::unique_ptr<BlockMover> createMover(int orderKind, const EncodingSettings& settings,
                                            BlockSource& source) override;

    // Bytes the selection used of the target (after it ran).
    uint64_t bytesUsed() const { return bytesUsed_; }

private:
    void select();
    int emit();

    std::vector<std::unique_ptr<BlockCandidate>> items_;
    std::vector<BlockKey> itemKeys_;
    double totalDistortion_ = 0.0;
    BlockSource& source_;
    uint64_t bytesUsed_ = 0;
};

// The strategy factory: a limited allocator when the settings carry a limit, else a plain one,
// with weights from the settings' parameters, level and region.
std::unique_ptr<RateAllocator> createAllocator(const EncodingSettings& settings, SegmentRecorder& recorder,
                                               BlockSource& source);

} // namespace Quorvel
