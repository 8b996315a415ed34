#pragma once
// One code block's band as the limited allocator sees it: its segments, how far it has been
// selected (the cut) and the extension it proposes next.
#include "format/og3/BlockEntry.h"
#include "format/og3/BlockKey.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Quorvel {

class BlockCandidate;
class BlockSource;
class OG3ImageInfoRecord;
class RateAllocator;

struct Proposal {
    BlockCandidate* candidate = nullptr;
    double slope = 0.0;
    uint16_t slopeKey = 0;   // upper half of the slope as a 32-bit float
    uint64_t cost = 0;
};

// The 32-bit float whose upper half is a slope key.
float slopeValueOf(uint16_t key);

class BlockCandidate {
public:
    // entries: one per bit plane of the record, null where absent; the candidate owns them.
    BlockCandidate(const OG3ImageInfoRecord& record, const BlockKey& key,
                   std::vector<std::unique_ptr<BlockEntry>> entries, RateAllocator& allocator);
    virtual ~BlockCandidate();

    virtual void reset(int plane);
    // Takes the outstanding proposal (cut := its end), then proposes from there.
    virtual std::unique_ptr<Proposal> acceptAndPropose(uint64_t budget);
    virtual std::unique_ptr<Proposal> proposeAgain(uint64_t budget);
    // One recorder call per bit plane: planes up to the cut are recorded (fetched from source
    // when their data is not held), the others skipped.
    virtual int emitSelected(BlockSource& source);
    virtual std::unique_ptr<Proposal> propose(int from, uint64_t budget);
    // The first plane after from whose length is known and whose data is missing; -1 when none.
    virtual int nextPlane(int from) const;

    // The weighted distortion decrease of a plane's segment.
    double planeDistortion(int plane);

    int cut() const { return cut_; }
    int proposedEnd() const { return proposedEnd_; }
    int firstPlane() const { return firstPlane_; }
    uint64_t index() const { return index_; }
    void setIndex(uint64_t index) { index_ = index; }
    double totalDistortion() const { return totalDistortion_; }
    const BlockKey& key() const { return *key_; }
    // The allocator keeps item keys in one array; the candidate refers to its copy there.
    void useKey(BlockKey* key) { key_ = key; }

private:
    std::vector<std::unique_ptr<BlockEntry>> entries_;
    int16_t cut_ = -1;
    int16_t proposedEnd_ = -1;
    uint8_t planeCount_;
    uint64_t index_ = 0;
    int32_t firstPlane_;
    BlockKey ownKey_;
    BlockKey* key_;
    const OG3ImageInfoRecord& record_;
    RateAllocator& allocator_;
    double totalDistortion_ = 0.0;
};

} // namespace Quorvel
