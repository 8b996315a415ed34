/*
 * Turns the block movers' output into recorder calls. The plain allocator only counts items while
 * its mover records each wanted segment. The limited allocator collects one candidate per block
 * band, and on the last item it selects extensions by slope under the byte budget and the
 * distortion target, then emits every item in order. The selection charges each accepted extension
 * its segment bytes plus the change in a run-length list of selected and skipped keys.
 * createAllocator picks the allocator from the settings and attaches subband weights for the level
 * and region.
 */
#include "quiblet/alloc/RateAllocator.h"

#include "format/container/ContainerStatus.h"
#include "format/og3/BlockEntry.h"
#include "format/og3/OG3ImageInfoRecord.h"
#include "image/ProgressMonitor.h"
#include "quiblet/alloc/BlockCandidate.h"
#include "quiblet/alloc/BlockMover.h"
#include "quiblet/alloc/EncodingSettings.h"
#include "quiblet/alloc/SegmentRecorder.h"
#include "quiblet/alloc/SubbandWeights.h"

#include <new>

namespace Quorvel {

namespace {

uint64_t saturatingAdd(uint64_t a, uint64_t b)
{
    // Clamps at UINT64_MAX instead of wrapping, which lets an unlimited budget plus one stay at
    // the top.
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// Proposals by slope, largest first: a 1-based min-heap on minus the slope whose ties keep
// their place, so that the order of equal slopes is the order in which they came.
class ProposalHeap {
public:
    // Cell 0 is an unused placeholder, so the parent of i is i / 2 and its children are 2i and 2i
    // + 1.
    explicit ProposalHeap(size_t room) { cells_.reserve(room + 1); cells_.emplace_back(); }

    bool empty() const { return cells_.size() == 1; }
    void push(std::unique_ptr<Proposal> proposal)
    {
        cells_.push_back(std::move(proposal));
        size_t i = cells_.size() - 1;
        // Only a strictly smaller key moves up, so an equal key stays below the one already in
        // place.
        while (i > 1 && key(i) < key(i / 2)) {
            std::swap(cells_[i], cells_[i / 2]);
            i /= 2;
        }
    }
    // The heap must not be empty; the last cell fills the root and sinks to its place.
    std::unique_ptr<Proposal> pop()
    {
        std::unique_ptr<Proposal> top = std::move(cells_[1]);
        cells_[1] = std::move(cells_.back());
        cells_.pop_back();
        const size_t n = cells_.size() - 1;
        size_t i = 1;
        while (2 * i <= n) {
            size_t child = 2 * i;
            if (child + 1 <= n && key(child + 1) < key(child))
                child = child + 1;
            if (!(key(child) < key(i)))
                break;
            std::swap(cells_[i], cells_[child]);
            i = child;
        }
        return top;
    }

private:
    double key(size_t i) const { return -cells_[i]->slope; }
    std::vector<std::unique_ptr<Proposal>> cells_;
};

} // namespace

// Bytes of a variable-length number whose first byte carries 7 - flagBits value bits and each
// further byte 7, at most 9. With flagBits 2: 31 takes 1 byte, 32 to 4095 take 2, and 4096 takes
// 3.
int varintLength(uint64_t value, int flagBits)
{
    int length = 1;
    value >>= (7 - flagBits);
    while (value != 0 && length < 9) {
        value >>= 7;
        ++length;
    }
    return length;
}

// A target size of 0 means no byte limit and becomes the largest 32-bit value; there is one item
// per band of every block.
RateAllocator::RateAllocator(const OG3ImageInfoRecord& record, ProgressHook* progressHook,
                             InterruptHook* interruptHook, SegmentRecorder& recorder, uint64_t targetSize,
                             float distortionTarget)
    : record_(record), progressHook_(progressHook), interruptHook_(interruptHook),
      targetSize_(targetSize == 0 ? 0xFFFFFFFFull : targetSize), distortionTarget_(distortionTarget),
      totalItems_(uint64_t(record.bandCount) * record.totalBlockCount), recorder_(recorder)
{
}

RateAllocator::~RateAllocator() = default;

void RateAllocator::setWeights(std::unique_ptr<SubbandWeights> weights)
{
    weights_ = std::move(weights);
}

// Without weights every block counts as inside the region, and no run of blocks is passed over.
bool RateAllocator::intersects(const BlockKey& key) const
{
    return weights_ ? weights_->intersects(key) : true;
}

uint64_t RateAllocator::missesFrom(const BlockKey& key) const
{
    return weights_ ? weights_->missesFrom(key) : 0;
}

int RateAllocator::addEmptyBlocks(uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i) {
        if (const int status = addBlock(nullptr))
            return status;
    }
    return 0;
}

float RateAllocator::weight(float value, const BlockKey& key) const
{
    return weights_ ? weights_->weight(value, key) : value;
}

// The interrupt is checked first. The fraction is ((pass - 1) * items + done) / (passes * items);
// for 2 passes of 100 items, 30 items into pass 2 gives 0.65.
int RateAllocator::reportProgress()
{
    if (interruptHook_ != nullptr) {
        if (const int status = interruptHook_->isInterrupted())
            return status;
    }
    if (progressHook_ != nullptr) {
        const double all = double(passCount()) * double(totalItems_);
        const double done = double(currentPass() - 1) * double(totalItems_) + double(doneItems_);
        const float fraction = all > 0 ? float(done / all) : 1.0f;
        if (const int status = progressHook_->report(fraction))
            return status;
    }
    return 0;
}

int RateAllocator::record(const BlockKey& key, const BlockEntry& entry)
{
    return recorder_.record(key, entry);
}

int RateAllocator::skipOne()
{
    return recorder_.skipOne();
}

int RateAllocator::skip(uint64_t count)
{
    return recorder_.skip(count);
}

PlainAllocator::PlainAllocator(const OG3ImageInfoRecord& record, ProgressHook* progressHook,
                               InterruptHook* interruptHook, SegmentRecorder& recorder)
    : RateAllocator(record, progressHook, interruptHook, recorder, 0, 0.0f)
{
}

// The mover has already recorded the segments, so the candidate is dropped and the item is only
// counted.
int PlainAllocator::addBlock(std::unique_ptr<BlockCandidate>)
{
    ++doneItems_;
    return 0;
}

// Counts a run of empty items in one step instead of one addBlock per item.
int PlainAllocator::addEmptyBlocks(uint64_t count)
{
    doneItems_ += count;
    return 0;
}

std::unique_ptr<BlockMover> PlainAllocator::createMover(int orderKind, const EncodingSettings& settings,
                                                        BlockSource& source)
{
    return std::make_unique<PlainBlockMover>(orderKind, settings, *this, source);
}

LimitedAllocator::LimitedAllocator(const OG3ImageInfoRecord& record, ProgressHook* progressHook,
                                   InterruptHook* interruptHook, SegmentRecorder& recorder, BlockSource& source,
                                   uint64_t targetSize, float distortionTarget)
    : RateAllocator(record, progressHook, interruptHook, recorder, targetSize, distortionTarget), source_(source)
{
}

LimitedAllocator::~LimitedAllocator() = default;

std::unique_ptr<BlockMover> LimitedAllocator::createMover(int orderKind, const EncodingSettings& settings,
                                                          BlockSource& source)
{
    return std::make_unique<LimitedBlockMover>(orderKind, settings, *this, source);
}

int LimitedAllocator::addBlock(std::unique_ptr<BlockCandidate> candidate)
{
    // All items have been added already; a further one is refused.
    if (doneItems_ >= totalItems_)
        return DB_STS_NOT_FOUND;
    // The first call reserves one slot for each item, refusing counts above kMaxItems and turning
    // a failed allocation into DB_STS_NO_MEMORY.
    if (items_.empty()) {
        if (totalItems_ > kMaxItems)
            return DB_STS_NO_MEMORY;
        try {
            items_.resize(totalItems_);
            itemKeys_.assign(totalItems_, BlockKey::end());
        } catch (const std::bad_alloc&) {
            items_.clear();
            itemKeys_.clear();
            return DB_STS_NO_MEMORY;
        }
    }
    if (candidate) {
        // The index is the item's arrival position, which select uses for run lengths and the link
        // table; the key moves into the shared array and the candidate refers to it there.
        candidate->setIndex(doneItems_);
        itemKeys_[doneItems_] = candidate->key();
        candidate->useKey(&itemKeys_[doneItems_]);
        totalDistortion_ += candidate->totalDistortion();
        items_[doneItems_] = std::move(candidate);
    }
    ++doneItems_;
    // The last item triggers the selection and the emit, then frees the item storage whatever the
    // status.
    if (doneItems_ < totalItems_)
        return 0;
    select();
    const int status = emit();
    items_.clear();
    items_.shrink_to_fit();
    itemKeys_.clear();
    itemKeys_.shrink_to_fit();
    return status;
}

// Picks, by largest slope first, the extensions that fit the budget. Each acceptance is charged
// its bytes plus the change in run-list length that its selection causes, and it gives back bytes
// when the list shrinks. Stops when the distortion target is reached or no proposal is left.
void LimitedAllocator::select()
{
    const uint64_t n = totalItems_;
    const int64_t planes = record_.bitPlaneCount;
    ProposalHeap heap(size_t(n) + 1);
    // The first proposals may cost up to the target plus one byte; saturatingAdd keeps an
    // unlimited target from wrapping to 0.
    const uint64_t firstBudget = saturatingAdd(targetSize_, 1);
    for (auto& item : items_) {
        if (!item)
            continue;
        item->reset(-1);
        if (auto proposal = item->acceptAndPropose(firstBudget))
            heap.push(std::move(proposal));
    }
    // The run list of nothing: one unselected run over every key.
    const uint64_t keys = uint64_t(planes) * n;
    const uint64_t empty = uint64_t(varintLength(keys, 2));
    // The budget left after the list that selects nothing; a target no larger than that list
    // leaves 0.
    uint64_t remaining = targetSize_ > empty ? targetSize_ - empty : 0;

    // link[x + 1] for positions -1 .. n: selected positions point at the next selected one,
    // the others back towards a selected one (lowest set bit cleared).
    std::vector<int64_t> link(size_t(n) + 2);
    // Positions -1 and n stand for before the first item and after the last and count as selected:
    // at(-1) = n and at(n) = n + 1. Initially at(6) = 4, at(4) = 0 and at(0) = -1, so the chain
    // from 6 ends at -1.
    auto at = [&](int64_t x) -> int64_t& { return link[size_t(x + 1)]; };
    at(-1) = int64_t(n);
    if (n > 0)
        at(0) = -1;
    for (uint64_t i = 1; i < n; ++i)
        at(int64_t(i)) = int64_t(i & (i - 1));
    at(int64_t(n)) = int64_t(n) + 1;
    // Follows back-pointers until an entry points forward, which only a selected position does.
    auto previousSelected = [&](int64_t i) {
        int64_t x = i;
        while (at(x) < x)
            x = at(x);
        return x;
    };
    // The front sentinel acts as an item cut at its last plane and the end sentinel as one
    // starting at plane 0, so the runs before item 0 and after item n - 1 come out exact.
    auto cutOf = [&](int64_t x) -> int64_t { return x < 0 ? planes - 1 : items_[size_t(x)]->cut(); };
    auto firstOf = [&](int64_t x) -> int64_t {
        return x >= int64_t(n) ? 0 : int64_t(items_[size_t(x)]->firstPlane());
    };

    double achieved = 0.0;
    while (!heap.empty()) {
        // Stops once the distortion left is at most the target fraction of the total: for a target
        // of 0.1 and a total of 500, once 450 has been achieved.
        if (distortionTarget_ > 0 && double(distortionTarget_) * totalDistortion_ >= totalDistortion_ - achieved)
            break;
        std::unique_ptr<Proposal> proposal = heap.pop();
        BlockCandidate& candidate = *proposal->candidate;
        const double gain = proposal->slope * double(proposal->cost);
        const int64_t i = int64_t(candidate.index());
        const int64_t e = candidate.proposedEnd();
        const int64_t f = candidate.firstPlane();
        const int64_t prev = previousSelected(i);
        const int64_t next = at(prev);
        const bool newlySelected = prev < i;
        int64_t delta = 0;
        // Unselected keys from after the proposed end to the next selected item. For example, with
        // 10 planes and 8 items, selecting planes 0 to 2 of item 3 alone gives a run of 47 (2
        // bytes) and a run of 30 before (1 byte), plus 1 for the item's own run, and removes the
        // old run of 80 (2 bytes): delta is 2.
        const int64_t after = planes * (next - i) + firstOf(next) - e - 1;
        if (after > 0)
            delta += varintLength(uint64_t(after), 2);
        if (newlySelected) {
            // The item's own wanted run: its first byte at least.
            delta += 1;
            const int64_t before = planes * (i - prev) + f - cutOf(prev) - 1;
            if (before > 0)
                delta += varintLength(uint64_t(before), 2);
        }
        // The run between prev and next as it stands; for an item already selected that is its old
        // after run, which the new after run replaces.
        const int64_t old = planes * (next - prev) + firstOf(next) - cutOf(prev) - 1;
        delta -= varintLength(old > 0 ? uint64_t(old) : 0, 2);
        // Segment costs stay far below 2^63: a code block holds at most 32 planes of 32-bit lengths.
        const int64_t total = int64_t(proposal->cost) + delta;
        // An acceptance that shrinks the list by more than its cost returns the difference to the
        // budget.
        if (total <= 0 || uint64_t(total) <= remaining) {
            if (total <= 0)
                remaining = saturatingAdd(remaining, uint64_t(-total));
            else
                remaining -= uint64_t(total);
            achieved += gain;
            // prev now points at i and i at next; the loop steps j from i + 1 through the
            // positions whose back-pointer chain would skip over i, so for i = 3 and next = 8 only
            // position 4 is rewritten.
            if (newlySelected) {
                at(prev) = i;
                at(i) = next;
                for (int64_t j = i + 1; j < next; j = (j | (j - 1)) + 1)
                    at(j) = i;
            }
            // The next extension of the same item competes with whatever budget is now left.
            if (auto again = candidate.acceptAndPropose(remaining))
                heap.push(std::move(again));
        } else if (proposal->cost > 0) {
            // Smaller extensions of the same cut may still fit; a cost of 0 has none.
            if (auto again = candidate.proposeAgain(proposal->cost - 1))
                heap.push(std::move(again));
        }
    }
    // Bytes used include the list that selects nothing, because remaining started below the target
    // by that much.
    bytesUsed_ = targetSize_ - std::min(targetSize_, remaining);
}

int LimitedAllocator::emit()
{
    for (auto& item : items_) {
        // Items go out in index order; a null item covers one band of plane steps with a single
        // skip.
        const int status = item ? item->emitSelected(source_) : skip(record_.bitPlaneCount);
        if (status)
            return status;
    }
    return 0;
}

std::unique_ptr<RateAllocator> createAllocator(const EncodingSettings& settings, SegmentRecorder& recorder,
                                               BlockSource& source)
{
    const OG3ImageInfoRecord& record = settings.record();
    std::unique_ptr<RateAllocator> allocator;
    // Any byte limit or distortion target makes the limited allocator; otherwise every wanted
    // segment is recorded.
    if (settings.hasLimit())
        allocator = std::make_unique<LimitedAllocator>(record, settings.progressHook(), settings.interruptHook(),
                                                       recorder, source, settings.targetSize(),
                                                       settings.distortionTarget());
    else
        allocator = std::make_unique<PlainAllocator>(record, settings.progressHook(), settings.interruptHook(),
                                                     recorder);
    auto weights = std::make_unique<SubbandWeights>(record);
    weights->init(settings.levelDecay(), settings.component0Weight(), settings.component3Weight(),
                  settings.energyBlend());
    weights->setLevel(settings.level());
    // A cropped image's whole is its crop window, which is the settings' region until another
    // is set: without it every block of the uncropped grid would count.
    if (settings.regionSet() || record.cropped) {
        RegionRect full;
        const LevelSize size{int32_t(record.width), int32_t(record.height)};
        // The region is mapped from the settings' level to full resolution; when the mapping
        // fails, the weights keep no region.
        if (mapRectBetweenLevels(settings.region(), -settings.level(), size, 0, full) == 0)
            weights->setRegion(full.x0, full.y0, full.x1, full.y1);
    }
    allocator->setWeights(std::move(weights));
    return allocator;
}

} // namespace Quorvel
