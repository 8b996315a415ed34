/*
 * Keeps one code block band's bit-plane segments and proposes how far to extend its selection.
 * Each proposal covers later planes whose length is known but whose data is not present, up to the
 * end with the best ratio of weighted distortion decrease to bytes that fits a budget. The
 * allocator calls reset, then acceptAndPropose. After taking a proposal it calls acceptAndPropose
 * again; after refusing one it calls proposeAgain with a smaller budget. proposedEnd_ holds the
 * end of the outstanding proposal until it is accepted into cut_, and emitSelected finally reports
 * every plane to the recorder.
 */
#include "quiblet/alloc/BlockCandidate.h"

#include "format/og3/BlockSource.h"
#include "format/og3/OG3ImageInfoRecord.h"
#include "quiblet/alloc/RateAllocator.h"
#include "quiblet/alloc/SubbandWeights.h"

#include <cmath>
#include <cstring>

namespace Quorvel {

float slopeValueOf(uint16_t key)
{
    // The key becomes the upper 16 bits of an IEEE float and the lower half is zero; for example
    // key 0x3F80 gives 1.0f.
    const uint32_t bits = uint32_t(key) << 16;
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

BlockCandidate::BlockCandidate(const OG3ImageInfoRecord& record, const BlockKey& key,
                               std::vector<std::unique_ptr<BlockEntry>> entries, RateAllocator& allocator)
    : entries_(std::move(entries)), planeCount_(record.bitPlaneCount), firstPlane_(record.bitPlaneCount),
      ownKey_(key), key_(&ownKey_), record_(record), allocator_(allocator)
{
    // Indexing by plane below needs exactly one slot per plane: a shorter vector is padded with
    // nulls and a longer one is cut.
    entries_.resize(planeCount_);
    // firstPlane_ becomes the lowest plane whose length is known; it stays planeCount_ when no
    // plane qualifies.
    for (int p = 0; p < planeCount_; ++p) {
        if (entries_[size_t(p)] && (entries_[size_t(p)]->flags & BlockEntry::kLengthKnown)) {
            firstPlane_ = p;
            break;
        }
    }
    // From the top plane down; a sum that turns negative (or not a number) starts again at 0.
    double sum = 0.0;
    for (int p = planeCount_ - 1; p >= 0; --p) {
        if (!entries_[size_t(p)] || !(entries_[size_t(p)]->flags & BlockEntry::kLengthKnown))
            continue;
        sum += planeDistortion(p);
        if (!(sum >= 0.0))
            sum = 0.0;
    }
    totalDistortion_ = sum;
}

BlockCandidate::~BlockCandidate() = default;

void BlockCandidate::reset(int plane)
{
    cut_ = static_cast<int16_t>(plane);
    proposedEnd_ = static_cast<int16_t>(plane);
}

double BlockCandidate::planeDistortion(int plane)
{
    // Works on a copy so the shared key in the allocator's array keeps its own plane; the entry of
    // the plane must not be null.
    BlockKey key = *key_;
    key.bitPlane = static_cast<uint8_t>(plane);
    return allocator_.weight(slopeValueOf(entries_[size_t(plane)]->slope), key);
}

int BlockCandidate::nextPlane(int from) const
{
    for (int p = from + 1; p < planeCount_; ++p) {
        const BlockEntry* e = entries_[size_t(p)].get();
        if (e && (e->flags & BlockEntry::kLengthKnown) && !(e->flags & BlockEntry::kDataPresent))
            return p;
    }
    return -1;
}

// Builds the extension greedily. It starts with the next plane alone, gathers the following planes
// as pending, and merges the pending run whenever its own slope reaches the best slope so far. For
// example, gains and costs of 10/10, 1/10 and 30/10 give a best slope of 1, then a pending slope
// of 0.1, then 31/20 = 1.55, which merges for 41/30.
std::unique_ptr<Proposal> BlockCandidate::propose(int from, uint64_t budget)
{
    int p = nextPlane(from);
    if (p < 0)
        return nullptr;
    uint64_t bestCost = entries_[size_t(p)]->size;
    // Even the first plane alone exceeds the budget, so nothing is proposed.
    if (bestCost > budget)
        return nullptr;
    int bestEnd = p;
    double bestGain = planeDistortion(p);
    double bestSlope = bestGain / double(bestCost);
    double pendingGain = 0.0;
    uint64_t pendingCost = 0;
    for (p = nextPlane(p); p >= 0; p = nextPlane(p)) {
        pendingGain += planeDistortion(p);
        pendingCost += entries_[size_t(p)]->size;
        // Planes past the budget end the search; whatever is still pending is left out of the
        // proposal.
        if (bestCost + pendingCost > budget)
            break;
        const double pendingSlope = pendingGain / double(pendingCost);
        // Slopes that round to the same 16-bit key count as equal, so a run that only rounding
        // keeps below the best is merged as well.
        if (pendingSlope >= bestSlope || slopeKeyOf(float(pendingSlope)) == slopeKeyOf(float(bestSlope))) {
            bestEnd = p;
            bestGain += pendingGain;
            bestCost += pendingCost;
            pendingGain = 0.0;
            pendingCost = 0;
            bestSlope = bestGain / double(bestCost);
        }
    }
    if (!(bestSlope >= 0.0)) {
        // A band weighted negative goes all at once, last.
        if (bestCost + pendingCost > budget)
            return nullptr;
        bestEnd = planeCount_ - 1;
        bestCost += pendingCost;
        bestSlope = 0.0;
    }
    auto proposal = std::make_unique<Proposal>();
    proposal->candidate = this;
    proposal->slope = bestSlope;
    proposal->slopeKey = slopeKeyOf(float(bestSlope));
    proposal->cost = bestCost;
    // Only proposedEnd_ changes here; cut_ moves when the proposal is accepted.
    proposedEnd_ = static_cast<int16_t>(bestEnd);
    return proposal;
}

std::unique_ptr<Proposal> BlockCandidate::acceptAndPropose(uint64_t budget)
{
    // The outstanding proposal's end becomes the cut, and the next proposal starts after it.
    cut_ = proposedEnd_;
    return propose(cut_, budget);
}

std::unique_ptr<Proposal> BlockCandidate::proposeAgain(uint64_t budget)
{
    // Keeps the cut and recomputes proposedEnd_; the allocator calls this with a smaller budget
    // after refusing a proposal.
    return propose(cut_, budget);
}

int BlockCandidate::emitSelected(BlockSource& source)
{
    BlockKey key = *key_;
    for (int p = 0; p < planeCount_; ++p) {
        key.bitPlane = static_cast<uint8_t>(p);
        const BlockEntry* entry = entries_[size_t(p)].get();
        int status = 0;
        // Planes above the cut, and planes with no present segment, still cost one recorder step,
        // so the recorder's key count stays aligned.
        if (p > cut_ || entry == nullptr || !entry->isPresent()) {
            status = allocator_.skipOne();
        } else if (entry->hasData() && entry->data != nullptr) {
            status = allocator_.record(key, *entry);
        } else {
            // The segment's bytes are not held here, so they are fetched from the source under the
            // same key before they are recorded.
            BlockEntry fetched;
            status = source.fetchBlock(key, fetched);
            if (status == 0)
                status = allocator_.record(key, fetched);
        }
        // The first nonzero status stops the loop, and later planes of this band are not reported.
        if (status)
            return status;
    }
    return 0;
}

} // namespace Quorvel
