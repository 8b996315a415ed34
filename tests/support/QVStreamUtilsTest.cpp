/*
 * Tests the stream helpers that copy, size, duplicate and delete streams. FaultyStream sources and
 * destinations can be set to fail tell or duplicate, or to give short reads or short writes, so
 * each failure path is checked for a nonzero status. RecordingStream logs every read length it is
 * asked for, which shows how copies are split into chunks of at most 65536 bytes.
 */
#include "support/QVDynamicMemStream.h"
#include "support/QVStreamUtils.h"
#include "support/QVUtilException.h"
#include "tests/common/FaultyStream.h"

#include "tests/common/TestBytes.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Quorvel;
using QuorvelTest::FaultyStream;

namespace {

// The content only needs to be reproducible, so that copies can be compared byte for byte.
std::vector<uint8_t> bytes(uint32_t n) { return QuorvelTest::patternBytes(n, 13, 5); }

// Counts the sizes of reads it is asked for.
class RecordingStream : public FaultyStream {
public:
    using FaultyStream::FaultyStream;
    // One entry per read call, in call order, compared with the expected chunk list of each case.
    std::vector<uint32_t> asked;
    uint32_t read(void* buffer, uint32_t length) override
    {
        asked.push_back(length);
        return FaultyStream::read(buffer, length);
    }
};

} // namespace

TEST(CopyStreamBytes, ChunkingAndCounts)
{
    // A count of 65537 reads 65536 and then 1. A count of 0 reads nothing. A negative count copies
    // to the end, so 70000 bytes take a 65536 request and then another 65536 request that returns
    // 4464. A count beyond the source fails with 1 after copying what was there: 65536 bytes then
    // a 1-byte request that gets nothing.
    struct Case {
        uint32_t sourceSize;
        int64_t count;
        int status;
        uint32_t copied;
        std::vector<uint32_t> asked;
    } cases[] = {
        {70000, 65537, 0, 65537, {65536, 1}},
        {70000, 0, 0, 0, {}},
        {70000, -1, 0, 70000, {65536, 65536}},
        {70000, int64_t(-2), 0, 70000, {65536, 65536}},
        {100, 100, 0, 100, {100}},
        // Source ends before the count: a failure, with the bytes that were there copied.
        {100, 200, 1, 100, {200}},
        {65536, 65537, 1, 65536, {65536, 1}},
    };
    for (const Case& c : cases) {
        RecordingStream source(bytes(c.sourceSize));
        FaultyStream destination;
        EXPECT_EQ(copyStreamBytes(&destination, &source, c.count), c.status) << c.count;
        EXPECT_EQ(destination.content().size(), c.copied) << c.count;
        EXPECT_EQ(source.asked, c.asked) << c.count;
    }
}

TEST(CopyStreamBytes, FailuresAreNeverSuccess)
{
    // Read error with last error 0, short read without end, short write.
    {
        FaultyStream source(bytes(1000));
        // The read stops at 10 bytes with no EOF and a lastError of 0, yet the copy must still
        // return nonzero rather than pass that 0 on.
        source.readLimit = 10;
        source.shortReadSetsEOF = false;
        source.lastError = 0;
        FaultyStream destination;
        EXPECT_NE(copyStreamBytes(&destination, &source, 1000), 0);
        FaultyStream source2(bytes(1000));
        source2.readLimit = 0;
        source2.shortReadSetsEOF = false;
        source2.lastError = 0;
        // A read that returns nothing without EOF must not count as the end of the stream in
        // copyStream either.
        EXPECT_NE(copyStream(&destination, &source2), 0);
    }
    {
        FaultyStream source(bytes(1000));
        FaultyStream destination;
        destination.writeLimit = 10;
        destination.lastError = 42;
        // A short write returns the destination's lastError, 42 here.
        EXPECT_EQ(copyStreamBytes(&destination, &source, 1000), 42);
        FaultyStream source2(bytes(1000));
        FaultyStream destination2;
        destination2.writeLimit = 10;
        // With no lastError set, a short write in copyStream still yields 1.
        EXPECT_EQ(copyStream(&destination2, &source2), 1);
    }
}

TEST(CopyStream, CopiesFromThePositionToTheEnd)
{
    FaultyStream source(bytes(150000));
    // The copy starts at position 10, not the beginning, so 149990 bytes are expected, spanning
    // three chunks.
    ASSERT_EQ(source.seek(10, QV_SEEK_BEG), 0);
    FaultyStream destination;
    EXPECT_EQ(copyStream(&destination, &source), 0);
    auto expected = bytes(150000);
    expected.erase(expected.begin(), expected.begin() + 10);
    EXPECT_EQ(destination.content(), expected);
}

TEST(StreamUtils, SizeDuplicateAndDelete)
{
    std::unique_ptr<QVDynamicMemStream> memory(newMemoryStream());
    ASSERT_NE(memory, nullptr);
    // newMemoryStream starts with a capacity of 4096.
    EXPECT_EQ(memory->capacity(), 4096u);
    auto data = bytes(10);
    memory->write(data.data(), 10);
    memory->seek(3, QV_SEEK_BEG);
    // streamSize measures to the end without moving the current position, as the following tell of
    // 3 shows.
    EXPECT_EQ(streamSize(memory.get()), 10);
    EXPECT_EQ(memory->tell(), 3);

    QVStream* dup = duplicateStreamAtPosition(memory.get());
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(dup->tell(), 3);
    // closeAndDeleteStream nulls the caller's pointer, so a second call on the same variable does
    // nothing and returns 0.
    EXPECT_EQ(closeAndDeleteStream(dup), 0);
    EXPECT_EQ(dup, nullptr);
    EXPECT_EQ(closeAndDeleteStream(dup), 0);

    FaultyStream failing(bytes(10));
    failing.failTell = true;
    // A failing tell makes streamSize return -1 and duplicateStreamAtPosition return null; a null
    // stream also gives -1.
    EXPECT_EQ(streamSize(&failing), -1);
    EXPECT_EQ(duplicateStreamAtPosition(&failing), nullptr);
    FaultyStream noDup(bytes(10));
    noDup.failDuplicate = true;
    EXPECT_EQ(duplicateStreamAtPosition(&noDup), nullptr);
    EXPECT_EQ(streamSize(nullptr), -1);
}
