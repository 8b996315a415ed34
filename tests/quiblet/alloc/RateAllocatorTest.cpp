/*
 * Checks the rate allocator from its helpers up: varint lengths and slope keys, one block
 * candidate's proposals, then whole data requests run through createAllocator and a mover over an
 * in-memory SegmentSource. Each request test puts segments (length, slope key, held or not), sets
 * limits on EncodingSettings and compares what the KeyLog recorded. The KeyLog gets one call per
 * key, and the keys recorded without data are the ones a request asks for. Every request builds a
 * fresh allocator and mover over the shared source.
 */
#include "quiblet/alloc/RateAllocator.h"

#include "quiblet/alloc/BlockCandidate.h"
#include "quiblet/alloc/BlockMover.h"
#include "quiblet/alloc/EncodingSettings.h"
#include "quiblet/alloc/SubbandWeights.h"
#include "tests/common/OG3TestRecord.h"
#include "tests/quiblet/alloc/SegmentFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Quorvel {
namespace {

// Slope keys: the upper halves of 32-bit floats.
constexpr uint16_t kOne = 0x3F80, kTwo = 0x4000, kFour = 0x4080, kEight = 0x4100, kEighth = 0x3E00;
// The sign bit is set, so this is a negative slope; the proposal cases use it for a band that must
// be taken whole.
constexpr uint16_t kMinusTwo = 0xC000;

// Each pair of cases sits on a boundary. With two flag bits, 31 and 32 show the first byte keeps 5
// value bits. 4095 and 4096 show that a second byte adds 7 more, so 12 bits fit in two bytes.
TEST(RateAllocation, VarintLengthCountsFlagBits)
{
    const struct {
        uint64_t value;
        int flagBits, bytes;
    } cases[] = {{0, 2, 1}, {31, 2, 1}, {32, 2, 2}, {4095, 2, 2}, {4096, 2, 3}, {127, 0, 1},
                 {128, 0, 2}, {63, 1, 1}, {64, 1, 2}, {UINT64_MAX, 2, 9}};
    for (const auto& c : cases)
        EXPECT_EQ(varintLength(c.value, c.flagBits), c.bytes) << c.value;
}

TEST(RateAllocation, SlopeKeysAreUpperHalvesOfFloats)
{
    EXPECT_EQ(slopeKeyOf(1.0f), kOne);
    EXPECT_EQ(slopeKeyOf(-2.0f), kMinusTwo);
    EXPECT_EQ(slopeValueOf(kFour), 4.0f);
}

// One bit plane of a candidate. The default flags mark only the length as known, so the plane
// counts as missing and may be proposed.
struct PlaneSpec {
    uint32_t size;
    uint16_t slope;
    uint8_t flags = BlockEntry::kLengthKnown;
};

// end is the index of the last plane the proposal takes, cost its bytes and slope its ratio.
struct ProposalCase {
    const char* what;
    std::vector<PlaneSpec> planes;
    uint64_t budget;
    bool proposes;
    int end;
    uint64_t cost;
    double slope;
};

// The cases show a proposal's slope is its planes' slope values summed over its cost: 2 plus 4
// over 20 bytes gives 0.3, and 4 alone over 10 gives 0.4. A following plane joins unless its key
// is lower. In the third case 8/389 stays at 16/389 although 8/195 is below 8/194 as a double.
TEST(RateAllocation, CandidateProposalsFollowTheSlopes)
{
    const OG3ImageInfoRecord record = makeTestRecord(32, 32, 0, 16, 1, 4);
    KeyLog log;
    SegmentSource source(record);
    // The candidate needs an allocator; each case passes its own budget to propose instead of the
    // 1000 given here.
    LimitedAllocator allocator(record, nullptr, nullptr, log, source, 1000, kNoDistortionTarget);
    // Length known and data present is a plane already held, which proposals pass over.
    const uint8_t held = BlockEntry::kLengthKnown | BlockEntry::kDataPresent;
    const ProposalCase cases[] = {
        {"a steeper second segment joins", {{10, kTwo}, {10, kFour}}, 100, true, 1, 20, 0.3},
        {"a flatter second segment stays out", {{10, kFour}, {10, kTwo}}, 100, true, 0, 10, 0.4},
        {"a flatter one with the same 16-bit key joins", {{194, kEight}, {195, kEight}}, 1000, true, 1, 389,
         16.0 / 389},
        {"the first segment alone too long", {{100, kFour}}, 99, false, 0, 0, 0},
        {"the joined pair does not fit the budget", {{10, kTwo}, {10, kFour}}, 19, true, 0, 10, 0.2},
        {"held planes are passed over", {{10, kFour, held}, {10, kTwo}}, 100, true, 1, 10, 0.2},
        {"a negative band goes whole, at slope 0", {{10, kMinusTwo}, {5, kMinusTwo}}, 100, true, 3, 15, 0.0},
        {"a negative band that does not fit whole", {{10, kMinusTwo}, {5, kMinusTwo}}, 14, false, 0, 0, 0},
        {"nothing missing", {{10, kFour, held}}, 100, false, 0, 0, 0},
    };
    for (const ProposalCase& c : cases) {
        // Four slots, and those past the case's planes stay null. In the negative-band case end 3
        // is the last slot, so the band runs to its end with both real planes, 15 bytes.
        std::vector<std::unique_ptr<BlockEntry>> entries(4);
        for (size_t p = 0; p < c.planes.size(); ++p) {
            entries[p] = std::make_unique<BlockEntry>();
            entries[p]->size = c.planes[p].size;
            entries[p]->slope = c.planes[p].slope;
            entries[p]->flags = c.planes[p].flags;
        }
        BlockCandidate candidate(record, BlockKey{0, 0, 0, 0}, std::move(entries), allocator);
        candidate.reset(-1);
        auto proposal = candidate.propose(-1, c.budget);
        // ASSERT ends the test on a mismatch, so a null proposal's fields are never read.
        ASSERT_EQ(proposal != nullptr, c.proposes) << c.what;
        if (!proposal)
            continue;
        EXPECT_EQ(candidate.proposedEnd(), c.end) << c.what;
        EXPECT_EQ(proposal->cost, c.cost) << c.what;
        EXPECT_NEAR(proposal->slope, c.slope, 1e-9) << c.what;
        // The key must equal that of the expected slope narrowed to float.
        EXPECT_EQ(proposal->slopeKey, slopeKeyOf(float(c.slope))) << c.what;
    }
}

// 32 x 32 pixels, no levels, 16-pixel blocks: four code blocks in subband 0.
class Allocation : public ::testing::Test {
protected:
    // The record has four bit planes and takes its band count from bands, which a subclass may
    // change before this runs.
    void SetUp() override { record = makeTestRecord(32, 32, 0, 16, bands, 4); }

    // Runs a data request over the source with the settings' limits.
    int request(EncodingSettings& settings, KeyLog& log)
    {
        // Request mode makes the run ask for missing segments. Order kind 5 gives one recorder
        // call per key, as the tests check against keyCount.
        auto allocator = createAllocator(settings, log, source());
        allocator->setRequestMode(true);
        auto mover = allocator->createMover(5, settings, source());
        return mover->run();
    }
    SegmentSource& source()
    {
        // Made on first use over the fixture's record, after SetUp has filled it in. Later
        // requests in a test share this source and its segments.
        if (!source_)
            source_ = std::make_unique<SegmentSource>(record);
        return *source_;
    }
    // Bands times planes times blocks: 1 × 4 × 4 = 16 here, and 64 with four bands.
    uint64_t keyCount() const { return uint64_t(record.bandCount) * record.bitPlaneCount * record.totalBlockCount; }

    int bands = 1;
    OG3ImageInfoRecord record;
    std::unique_ptr<SegmentSource> source_;
};

TEST_F(Allocation, WithoutLimitsEveryKnownMissingSegmentOfTheRegionIsWanted)
{
    // Block 0's plane 0 is held with its data, and block 3's plane 1 has no known length, so
    // neither is wanted. The two length-only segments are wanted.
    source().put(BlockKey{0, 0, 0, 0}, {100, kOne, true});
    source().put(BlockKey{0, 0, 0, 1}, {50, kOne});
    source().put(BlockKey{3, 0, 0, 0}, {70, kOne});
    source().put(BlockKey{3, 0, 0, 1}, {0, 0, false, false});
    EncodingSettings settings(nullptr, nullptr, record);
    EXPECT_FALSE(settings.hasLimit());
    KeyLog log;
    ASSERT_EQ(request(settings, log), 0);
    // Skipped keys get a call too, so the log holds one entry per key.
    ASSERT_EQ(log.calls.size(), keyCount());
    EXPECT_EQ(log.wantedKeys(), (std::vector<BlockKey>{{0, 0, 0, 1}, {3, 0, 0, 0}}));
    // Limited to the top-left block, only its segments are wanted.
    ASSERT_EQ(settings.setRegion(RegionRect{0, 0, 15, 15}), 0);
    KeyLog inside;
    ASSERT_EQ(request(settings, inside), 0);
    EXPECT_EQ(inside.wantedKeys(), (std::vector<BlockKey>{{0, 0, 0, 1}}));
    // A right edge of 32 lies outside the 32-pixel-wide image, and level 1 does not exist with no
    // levels, so both give 2009.
    EXPECT_EQ(settings.setRegion(RegionRect{0, 0, 32, 15}), 2009);
    EXPECT_EQ(settings.setLevel(1), 2009);
}

TEST_F(Allocation, ACroppedImageAsksOnlyForItsWindowUntilAnotherRegionIsSet)
{
    // The window is the top-right block: the others lie outside the image.
    record.cropped = true;
    record.cropX0 = 16;
    record.cropY0 = 0;
    record.cropX1 = 31;
    record.cropY1 = 15;
    // Every block has a missing segment, so only the crop window keeps blocks 0, 2 and 3 out.
    for (int32_t block = 0; block < 4; ++block)
        source().put(BlockKey{block, 0, 0, 0}, {60, kOne});
    for (const bool limited : {false, true}) {
        SCOPED_TRACE(limited ? "limited" : "plain");
        EncodingSettings settings(nullptr, nullptr, record);
        // The four segments total 240 bytes, well under 1000, so the limited run is cut by the
        // window alone too.
        if (limited)
            settings.setTargetSize(1000);
        KeyLog log;
        ASSERT_EQ(request(settings, log), 0);
        EXPECT_EQ(log.wantedKeys(), (std::vector<BlockKey>{{1, 0, 0, 0}}));
    }
}

TEST_F(Allocation, ADistortionTargetAloneGivesABudgetOf32Bits)
{
    KeyLog log;
    EncodingSettings settings(nullptr, nullptr, record);
    settings.setDistortionTarget(0.5f);
    auto allocator = createAllocator(settings, log, source());
    ASSERT_NE(dynamic_cast<LimitedAllocator*>(allocator.get()), nullptr);
    // With only a distortion target, createAllocator still picks the limited allocator, and its
    // byte target is the largest 32-bit value.
    EXPECT_EQ(allocator->targetSize(), 0xFFFFFFFFu);
}

TEST_F(Allocation, TheSteepestSegmentIsTakenFirst)
{
    // Three 100-byte single planes. A target of 150 takes only the kFour block, 250 adds the kTwo
    // block, and the kOne block never fits.
    source().put(BlockKey{0, 0, 0, 0}, {100, kOne});
    source().put(BlockKey{1, 0, 0, 0}, {100, kFour});
    source().put(BlockKey{2, 0, 0, 0}, {100, kTwo});
    EncodingSettings settings(nullptr, nullptr, record);
    settings.setTargetSize(150);
    KeyLog log;
    ASSERT_EQ(request(settings, log), 0);
    EXPECT_EQ(log.wantedKeys(), (std::vector<BlockKey>{{1, 0, 0, 0}}));
    settings.setTargetSize(250);
    KeyLog more;
    ASSERT_EQ(request(settings, more), 0);
    EXPECT_EQ(more.wantedKeys(), (std::vector<BlockKey>{{1, 0, 0, 0}, {2, 0, 0, 0}}));
}

TEST_F(Allocation, ASegmentTooLongForTheBudgetIsSkippedWhole)
{
    // Plane 0's 500 bytes exceed 100. Plane 1 is not wanted either, though its 10 bytes would fit,
    // since it lies beyond the plane that was skipped.
    source().put(BlockKey{0, 0, 0, 0}, {500, kFour});
    source().put(BlockKey{0, 0, 0, 1}, {10, kEight});
    EncodingSettings settings(nullptr, nullptr, record);
    settings.setTargetSize(100);
    KeyLog log;
    ASSERT_EQ(request(settings, log), 0);
    EXPECT_TRUE(log.wantedKeys().empty());
    // The skipped block still gives a call for each of its keys.
    EXPECT_EQ(log.calls.size(), keyCount());
}

TEST_F(Allocation, AProposalThatDoesNotFitIsRetriedShorter)
{
    // Planes 0 and 1 go together (the second is steeper) at 20 bytes; with room for about 15
    // only plane 0 is taken on the retry.
    source().put(BlockKey{0, 0, 0, 0}, {10, kTwo});
    source().put(BlockKey{0, 0, 0, 1}, {10, kFour});
    EncodingSettings settings(nullptr, nullptr, record);
    settings.setTargetSize(15);
    KeyLog log;
    ASSERT_EQ(request(settings, log), 0);
    EXPECT_EQ(log.wantedKeys(), (std::vector<BlockKey>{{0, 0, 0, 0}}));
}

TEST_F(Allocation, ADistortionTargetStopsOnceEnoughIsAchieved)
{
    // The flat kEighth blocks are left out once block 0's steep segment meets the 0.1 target.
    source().put(BlockKey{0, 0, 0, 0}, {10, kEight});
    for (int32_t b = 1; b < 4; ++b)
        source().put(BlockKey{b, 0, 0, 0}, {10, kEighth});
    EncodingSettings settings(nullptr, nullptr, record);
    settings.setDistortionTarget(0.1f);
    KeyLog log;
    ASSERT_EQ(request(settings, log), 0);
    EXPECT_EQ(log.wantedKeys(), (std::vector<BlockKey>{{0, 0, 0, 0}}));
    // A target of 0 never stops the selection early.
    settings.setDistortionTarget(0.0f);
    KeyLog all;
    ASSERT_EQ(request(settings, all), 0);
    EXPECT_EQ(all.wantedKeys().size(), 4u);
}

class FourBandAllocation : public Allocation {
protected:
    void SetUp() override
    {
        // Set before the base SetUp builds the record from bands, giving 64 keys.
        bands = 4;
        Allocation::SetUp();
    }
};

TEST_F(FourBandAllocation, ANegativelyWeightedBandComesLast)
{
    // Band 3 carries the largest raw slope, but the default component-3 weight is -1.
    source().put(BlockKey{0, 3, 0, 0}, {10, kEight});
    source().put(BlockKey{0, 3, 0, 1}, {10, kEight});
    source().put(BlockKey{0, 1, 0, 0}, {10, kOne});
    EncodingSettings settings(nullptr, nullptr, record);
    settings.setTargetSize(25);
    KeyLog log;
    ASSERT_EQ(request(settings, log), 0);
    EXPECT_EQ(log.wantedKeys(), (std::vector<BlockKey>{{0, 1, 0, 0}}));
    settings.setTargetSize(60);
    KeyLog all;
    ASSERT_EQ(request(settings, all), 0);
    EXPECT_EQ(all.wantedKeys(), (std::vector<BlockKey>{{0, 1, 0, 0}, {0, 3, 0, 0}, {0, 3, 0, 1}}));
}

TEST_F(Allocation, SelectionStaysWithinTheTargetAndGrowsWithIt)
{
    // Every block holds four planes of assorted lengths and slopes.
    const uint16_t slopes[] = {kEight, kFour, kTwo, kOne, kEighth};
    uint64_t everything = 0;
    int n = 0;
    for (int32_t b = 0; b < 4; ++b)
        for (uint8_t p = 0; p < 4; ++p, ++n) {
            // Sizes run from 7 to 46 bytes, and over the 16 planes they sum to 472. The last
            // target, 700, therefore takes everything.
            const uint32_t size = uint32_t(7 + (n * 13) % 40);
            everything += size;
            source().put(BlockKey{b, 0, 0, p}, {size, slopes[(n * 3 + b) % 5]});
        }
    uint64_t previous = 0;
    // Targets 1, 4, 7 up to 700, each on fresh settings. The wanted bytes must stay within the
    // target and never drop as it rises.
    for (uint64_t target = 1; target <= 700; target += 3) {
        EncodingSettings settings(nullptr, nullptr, record);
        settings.setTargetSize(target);
        KeyLog log;
        ASSERT_EQ(request(settings, log), 0);
        ASSERT_EQ(log.calls.size(), keyCount());
        EXPECT_LE(log.wantedBytes(), target);
        EXPECT_GE(log.wantedBytes(), previous) << target;
        previous = log.wantedBytes();
    }
    EXPECT_EQ(previous, everything);
}

TEST_F(Allocation, BudgetsNeverWrap)
{
    // Empty segments cost nothing; with a budget that cannot even pay for the run list they
    // must end the selection rather than be proposed again for ever.
    source().put(BlockKey{0, 0, 0, 0}, {0, kFour});
    source().put(BlockKey{1, 0, 0, 0}, {0, kMinusTwo});
    source().put(BlockKey{2, 0, 0, 0}, {30, kTwo});
    const struct {
        uint64_t target;
        size_t wanted;
    } cases[] = {{1, 0}, {2, 1}, {UINT64_MAX, 3}, {UINT64_MAX - 1, 3}};
    for (const auto& c : cases) {
        EncodingSettings settings(nullptr, nullptr, record);
        settings.setTargetSize(c.target);
        KeyLog log;
        ASSERT_EQ(request(settings, log), 0) << c.target;
        EXPECT_EQ(log.wantedKeys().size(), c.wanted) << c.target;
    }
}

TEST_F(Allocation, RecorderAndSourceFailuresAreReturned)
{
    source().put(BlockKey{0, 0, 0, 0}, {10, kOne});
    EncodingSettings settings(nullptr, nullptr, record);
    KeyLog log;
    // failAfter 0 makes the first record call fail with 2002, and both the unlimited and the
    // limited run return it.
    log.failAfter = 0;
    EXPECT_EQ(request(settings, log), 2002);
    settings.setTargetSize(100);
    KeyLog limited;
    limited.failAfter = 0;
    EXPECT_EQ(request(settings, limited), 2002);
    // The source's readBlock now returns 2001 for every key, and the run passes that back.
    source().failure = 2001;
    KeyLog failing;
    EXPECT_EQ(request(settings, failing), 2001);
}

TEST(RateAllocation, ItemArraysAreBounded)
{
    // 2^17 x 2^17 pixels in blocks of 16: 2^26 items, more than the allocator will hold.
    const OG3ImageInfoRecord huge = makeTestRecord(1u << 17, 1u << 17, 0, 16, 1, 1);
    KeyLog log;
    SegmentSource source(huge);
    LimitedAllocator allocator(huge, nullptr, nullptr, log, source, 1000, kNoDistortionTarget);
    ASSERT_GT(allocator.totalItems(), LimitedAllocator::kMaxItems);
    // With more items than kMaxItems, addBlock gives 2012 even for a null block.
    EXPECT_EQ(allocator.addBlock(nullptr), 2012);
}

TEST_F(Allocation, AnUnknownOrderKindGives2009)
{
    EncodingSettings settings(nullptr, nullptr, record);
    KeyLog log;
    auto allocator = createAllocator(settings, log, source());
    // Order kind 3 is unknown, so run gives 2009 from both the plain and the limited allocator.
    EXPECT_EQ(allocator->createMover(3, settings, source())->run(), 2009);
    settings.setTargetSize(10);
    auto limited = createAllocator(settings, log, source());
    EXPECT_EQ(limited->createMover(3, settings, source())->run(), 2009);
}

} // namespace
} // namespace Quorvel
