/*
 * Tests QVDynamicMemStream, a memory stream whose buffer starts at the capacity passed to
 * initialize and grows as writes need. openStream initialises, opens and optionally fills a
 * stream. The tests then check the growth rule, seek bounds, end-of-data handling, behaviour while
 * closed, allocation failures injected through custom allocator callbacks, 64-bit size checks and
 * duplication.
 */
#include "support/QVDynamicMemStream.h"
#include "support/QVUtilException.h"

#include "tests/common/TestBytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace Quorvel;

namespace {

// Leaves the position at the end of the content, so tests that read first must seek.
std::unique_ptr<QVDynamicMemStream> openStream(uint32_t capacity, const std::vector<uint8_t>& content = {})
{
    auto s = std::make_unique<QVDynamicMemStream>();
    EXPECT_EQ(s->initialize(capacity), 0);
    EXPECT_EQ(s->open(), 0);
    if (!content.empty()) {
        EXPECT_EQ(s->write(content.data(), static_cast<uint32_t>(content.size())), content.size());
    }
    return s;
}

std::vector<uint8_t> bytes(uint32_t n) { return QuorvelTest::patternBytes(n, 7, 1); }

// Allocation callbacks that count and can be told to fail.
int allocCalls = 0;
size_t failAbove = SIZE_MAX;
// Counts calls and returns nullptr for requests above failAbove. A zero-byte request allocates one
// byte, since malloc may return null for size zero.
void* countingAlloc(size_t n)
{
    ++allocCalls;
    return n > failAbove ? nullptr : std::malloc(n == 0 ? 1 : n);
}
// Fails the same way as countingAlloc; a failing realloc leaves the old block in place.
void* limitedRealloc(void* block, size_t n) { return n > failAbove ? nullptr : std::realloc(block, n); }

} // namespace

TEST(QVDynamicMemStream, GrowsToFirstWriteThenDoubles)
{
    auto s = openStream(0);
    EXPECT_EQ(s->capacity(), 0u);
    auto data = bytes(100);
    // From capacity 0, the first write grows the buffer to exactly the 10 bytes needed.
    ASSERT_EQ(s->write(data.data(), 10), 10u);
    EXPECT_EQ(s->capacity(), 10u);
    // 11 bytes are needed, fewer than double 10, so the capacity doubles to 20.
    ASSERT_EQ(s->write(data.data(), 1), 1u);
    EXPECT_EQ(s->capacity(), 20u);
    // 111 bytes are needed, more than double 20, so the capacity becomes the need itself.
    ASSERT_EQ(s->write(data.data(), 100), 100u);
    EXPECT_EQ(s->capacity(), 111u);
    EXPECT_EQ(s->size(), 111u);
}

TEST(QVDynamicMemStream, SeekTable)
{
    struct Case {
        int64_t offset;
        int origin;
        int status;
        int64_t position;  // expected position afterwards (starts at 5 of 10)
    } cases[] = {
        {0, QV_SEEK_BEG, 0, 0},        {10, QV_SEEK_BEG, 0, 10},   {11, QV_SEEK_BEG, 1, 5},
        {-1, QV_SEEK_BEG, 1, 5},       {3, QV_SEEK_CUR, 0, 8},     {-5, QV_SEEK_CUR, 0, 0},
        {-6, QV_SEEK_CUR, 1, 5},       {0, QV_SEEK_END, 0, 10},    {1, QV_SEEK_END, 1, 5},
        {-10, QV_SEEK_END, 0, 0},      {0, 4, 1, 5},               {0, 0, 1, 5},
        {int64_t(1) << 31, QV_SEEK_BEG, QV_STS_STREAM_BAD_ARGUMENT, 5},
        {-(int64_t(1) << 31) - 1, QV_SEEK_CUR, QV_STS_STREAM_BAD_ARGUMENT, 5},
    };
    for (const Case& c : cases) {
        // Ten bytes are written into a buffer of capacity 4, and each case starts at position 5 of
        // 10 on a fresh stream.
        auto s = openStream(4, bytes(10));
        ASSERT_EQ(s->seek(5, QV_SEEK_BEG), 0);
        // Positions from 0 to the size are valid. Anything outside that range, or an origin other
        // than the three constants, fails with 1 and leaves the position at 5. Offsets outside the
        // signed 32-bit range fail with QV_STS_STREAM_BAD_ARGUMENT instead.
        EXPECT_EQ(s->seek(c.offset, c.origin), c.status) << c.offset << " " << c.origin;
        EXPECT_EQ(s->tell(), c.position) << c.offset << " " << c.origin;
    }
}

TEST(QVDynamicMemStream, ReadsAndWritesAroundTheEnd)
{
    auto s = openStream(16, bytes(10));
    ASSERT_EQ(s->seek(-4, QV_SEEK_END), 0);
    uint8_t out[10];
    // From position 6 only four bytes remain, so the read is short and sets the end flag, and a
    // further read returns 0.
    EXPECT_EQ(s->read(out, 10), 4u);
    EXPECT_TRUE(s->isEOF());
    EXPECT_EQ(std::memcmp(out, bytes(10).data() + 6, 4), 0);
    EXPECT_EQ(s->read(out, 1), 0u);
    // Writing at the end appends and clears the end flag.
    EXPECT_EQ(s->write(out, 3), 3u);
    EXPECT_FALSE(s->isEOF());
    EXPECT_EQ(s->size(), 13u);
    EXPECT_EQ(s->getLastError(), 1);
    // Overwriting in the middle does not change the size.
    ASSERT_EQ(s->seek(2, QV_SEEK_BEG), 0);
    EXPECT_EQ(s->write(out, 2), 2u);
    EXPECT_EQ(s->size(), 13u);
    // Writing two bytes at offset 2 leaves the position at 4.
    EXPECT_EQ(s->tell(), 4);
}

TEST(QVDynamicMemStream, ClosedStreamTransfersNothingAndKeepsContent)
{
    auto s = openStream(4, bytes(6));
    EXPECT_EQ(s->close(), 0);
    EXPECT_FALSE(s->isOpen());
    // While closed, the stream reports -1 as its position and transfers no bytes in either
    // direction.
    EXPECT_EQ(s->tell(), -1);
    uint8_t out[6];
    EXPECT_EQ(s->read(out, 6), 0u);
    EXPECT_EQ(s->write(out, 6), 0u);
    // initialize is allowed while closed and drops the content, so the size is 0. On an open
    // stream it returns QV_STS_STREAM_ALREADY_OPEN, as checked below.
    EXPECT_EQ(s->initialize(8), 0);  // closed: may be initialised again
    EXPECT_EQ(s->open(), 0);
    EXPECT_EQ(s->size(), 0u);
    // Re-opening keeps content and starts at 0.
    auto t = openStream(4, bytes(6));
    t->close();
    t->open();
    // Reopening without initialize keeps the six bytes and rewinds to 0.
    EXPECT_EQ(t->tell(), 0);
    EXPECT_EQ(t->read(out, 6), 6u);
    EXPECT_EQ(std::memcmp(out, bytes(6).data(), 6), 0);
    EXPECT_EQ(t->initialize(4), QV_STS_STREAM_ALREADY_OPEN);
}

TEST(QVDynamicMemStream, GrowthFailureKeepsContentAndReportsNoMemory)
{
    // Runs once with a realloc callback and once without, where growth allocates a new block and
    // copies.
    for (bool withRealloc : {true, false}) {
        QVDynamicMemStream s;
        allocCalls = 0;
        failAbove = 64;
        ASSERT_EQ(s.initializeWithAllocator(16, countingAlloc, std::free, withRealloc ? limitedRealloc : nullptr), 0);
        ASSERT_EQ(s.open(), 0);
        auto data = bytes(100);
        // Capacity 16 doubled is 32, less than the 40 needed, so the buffer grows to 40, within
        // the 64-byte limit.
        ASSERT_EQ(s.write(data.data(), 40), 40u);  // grows to 40 through alloc + copy
        // 40 + 60 = 100 bytes, and doubling gives 80; both exceed 64, so growth fails and nothing
        // is written. The position and the first 40 bytes stay as they were.
        EXPECT_EQ(s.write(data.data(), 60), 0u);   // would need 100 > 64
        EXPECT_EQ(s.getLastError(), QV_STS_STREAM_NO_MEMORY);
        EXPECT_EQ(s.size(), 40u);
        EXPECT_EQ(s.tell(), 40);
        EXPECT_EQ(std::memcmp(s.data(), data.data(), 40), 0);
        failAbove = SIZE_MAX;
        // With the limit lifted the same stream grows again, so a failed growth leaves it usable.
        EXPECT_EQ(s.write(data.data() + 40, 60), 60u);  // still usable
        EXPECT_EQ(std::memcmp(s.data(), data.data(), 100), 0);
    }
}

TEST(QVDynamicMemStream, GrowthIsCheckedIn64Bits)
{
    // position + length wraps in 32 bits; it must be refused, not overrun the buffer.
    auto s = openStream(16, bytes(16));
    static uint8_t dummy[1];
    // Position 16 plus 0xFFFFFFF5 is 0x100000005, which would wrap to 5 in 32 bits and look as
    // though it fits the buffer.
    EXPECT_EQ(s->write(dummy, 0xFFFFFFF5u), 0u);
    EXPECT_EQ(s->getLastError(), QV_STS_STREAM_NO_MEMORY);
    // 16 + 0x7FFFFFF0 is exactly 2^31, which the test expects to be refused.
    EXPECT_EQ(s->write(dummy, 0x7FFFFFF0u), 0u);  // past the content limit
    EXPECT_EQ(s->size(), 16u);
}

TEST(QVDynamicMemStream, DuplicateCopiesContentAndKeepsPosition)
{
    auto s = openStream(4, bytes(300));
    ASSERT_EQ(s->seek(7, QV_SEEK_BEG), 0);
    std::unique_ptr<QVStream> copy(s->duplicate());
    ASSERT_NE(copy, nullptr);
    // The source keeps its position at 7, while the copy starts open at 0 with all 300 bytes.
    EXPECT_EQ(s->tell(), 7);
    EXPECT_EQ(copy->tell(), 0);
    EXPECT_TRUE(copy->isOpen());
    std::vector<uint8_t> out(300);
    EXPECT_EQ(copy->read(out.data(), 300), 300u);
    EXPECT_EQ(out, bytes(300));
    EXPECT_STREQ(copy->getURI(), "qv_dynamicmemstream:");
}
