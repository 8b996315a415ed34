/*
 * Checks the precinct run lists written by RunListWriter and read back by RunListReader, and the
 * deflate helpers in StreamCompression. A precinct, as precinctBytes builds it, is the tag 'p',
 * 'r', 'c', 0x01, then a code byte, a length and the run bytes, where each run pairs a count with
 * a wanted flag. precinctOf drives the writer, and readAll reads, rewinds and walks the runs to
 * their end, so each test can compare both directions. The cases cover budget limits, damaged
 * input and inflate limits.
 */
#include "quiblet/document/RunList.h"

#include "quiblet/document/StreamCompression.h"
#include "tests/common/FaultyStream.h"
#include "tests/common/TestBytes.h"
#include "tools/writers/ContainerBuilder.h"

#include <gtest/gtest.h>

#include <random>

using namespace Quorvel;
using QuorvelTest::FaultyStream;

namespace {

// One run as a test states it; the defaulted == lets vectors of runs compare directly in
// EXPECT_EQ.
struct RunSpec {
    uint64_t count;
    bool wanted;
    bool operator==(const RunSpec&) const = default;
};

// Writes the runs with code 5 and the given budget (-1 by default) and returns what write
// produced. A caller that passes keep can query the writer afterwards, as the nothingRequested
// checks do.
std::vector<uint8_t> precinctOf(const std::vector<RunSpec>& runs, int32_t budget = -1, RunListWriter* keep = nullptr)
{
    RunListWriter local;
    RunListWriter& writer = keep ? *keep : local;
    EXPECT_EQ(writer.init(5, budget), 0);
    for (const RunSpec& run : runs)
        EXPECT_EQ(writer.addRun(run.count, run.wanted), 0);
    // flush closes the pending run before write; the budget tests depend on this run being the one
    // that survives.
    EXPECT_EQ(writer.flush(), 0);
    FaultyStream out;
    EXPECT_EQ(writer.write(out), 0);
    return out.content();
}

// The length is stored in a single byte, so these expected precincts hold fewer than 256 run
// bytes; the default code 5 matches the one precinctOf writes.
std::vector<uint8_t> precinctBytes(const std::vector<uint8_t>& runBytes, uint8_t code = 5)
{
    std::vector<uint8_t> bytes = {'p', 'r', 'c', 0x01, code, uint8_t(runBytes.size())};
    bytes.insert(bytes.end(), runBytes.begin(), runBytes.end());
    return bytes;
}

// Returns the first nonzero status from read, rewind or readRun. runs keeps whatever was read
// before a failure and stays empty when the header fails.
int readAll(const std::vector<uint8_t>& bytes, std::vector<RunSpec>& runs)
{
    FaultyStream in(bytes);
    RunListReader reader;
    if (const int status = reader.read(in))
        return status;
    if (const int status = reader.rewind())
        return status;
    while (!reader.atEnd()) {
        RunSpec run{};
        if (const int status = reader.readRun(run.count, run.wanted))
            return status;
        runs.push_back(run);
    }
    return 0;
}

} // namespace

TEST(RunList, WritesThePartsExamples)
{
    const struct {
        std::vector<RunSpec> runs;
        std::vector<uint8_t> runBytes;
    } cases[] = {
        {{{5, true}, {3, true}}, {0x88}},                       // merged into one wanted run of 8
        {{{64, false}}, {0x40, 0x01}},                          // continuation, then the 7th bit
        {{{0, true}, {2, false}, {0, false}, {3, true}}, {0x02, 0x83}},   // empty runs change nothing
        {{{1, true}, {1, false}, {1, true}}, {0x81, 0x01, 0x81}},
        {{}, {}},
    };
    // Each case is checked both ways: the writer must produce exactly runBytes, and reading
    // runBytes must give the runs back in normalized form. For example, 0x88 is the 0x80 wanted
    // flag plus the merged count 8.
    for (const auto& c : cases) {
        EXPECT_EQ(precinctOf(c.runs), precinctBytes(c.runBytes));
        std::vector<RunSpec> back;
        ASSERT_EQ(readAll(precinctBytes(c.runBytes), back), 0);
        // Builds the expected read-back: zero-count runs vanish and neighbours with the same flag
        // join. In the third case, unwanted 2 and 0 become 0x02 and wanted 3 becomes 0x83.
        std::vector<RunSpec> merged;
        for (const RunSpec& run : c.runs) {
            if (run.count == 0)
                continue;
            if (!merged.empty() && merged.back().wanted == run.wanted)
                merged.back().count += run.count;
            else
                merged.push_back(run);
        }
        EXPECT_EQ(back, merged);
    }
}

TEST(RunList, RandomRunsRoundTrip)
{
    // The fixed seed 18 keeps the 50 trials reproducible. Flags alternate and every count is at
    // least 1, so nothing merges and the read-back must equal the input exactly.
    std::mt19937 random(18);
    for (int trial = 0; trial < 50; ++trial) {
        std::vector<RunSpec> runs;
        bool wanted = random() & 1;
        for (int i = 0, n = int(random() % 40); i < n; ++i) {
            const int bits = int(random() % 50);
            // Shifting one 32-bit output by 20 and xoring another gives up to 52 bits. That value
            // is reduced modulo 2^bits, with bits below 50, and then raised by 1, so bits 0 gives
            // a count of 1.
            runs.push_back({(uint64_t(random()) << 20 ^ random()) % (uint64_t(1) << bits) + 1, wanted});
            wanted = !wanted;
        }
        std::vector<RunSpec> back;
        ASSERT_EQ(readAll(precinctOf(runs), back), 0);
        EXPECT_EQ(back, runs);
    }
}

TEST(RunList, BudgetDropsWhatDoesNotFitIntoOneUnwantedRun)
{
    // Budget 18 leaves no room for runs: only the flushed last run is written, all unwanted.
    RunListWriter writer;
    // 0x09 is one unwanted run of 9, the sum 4 + 2 + 3 of everything that was dropped.
    EXPECT_EQ(precinctOf({{4, true}, {2, false}, {3, true}}, 18, &writer), precinctBytes({0x09}));
    EXPECT_FALSE(writer.nothingRequested());   // a wanted run was closed, though dropped

    // Budget 20: two bytes; the first run fits, the second does not.
    EXPECT_EQ(precinctOf({{4, true}, {2, false}, {3, true}, {1, false}}, 20), precinctBytes({0x84, 0x06}));

    // Budgets below 18 wrap to a very large run budget.
    EXPECT_EQ(precinctOf({{4, true}, {2, false}, {3, true}}, 10), precinctBytes({0x84, 0x02, 0x83}));

    // In the budget-20 case, the runs that did not fit end up in 0x06, an unwanted 2 + 3 + 1. A
    // writer that only ever saw unwanted runs reports nothingRequested.
    RunListWriter none;
    precinctOf({{7, false}}, -1, &none);
    EXPECT_TRUE(none.nothingRequested());
}

TEST(RunList, DamagedStreamsGiveStatuses)
{
    // The length after the code byte continues the way a run count does. 0x80 alone is cut short
    // and reports the stream's error 1, while eight 0xFF bytes run past the allowed length and
    // give 2010.
    const struct {
        std::vector<uint8_t> bytes;
        int status;
    } cases[] = {
        {{'p', 'r', 'c', 0x02, 5, 0}, 2006},                 // wrong tag
        {{'p', 'r', 'c'}, 2001},                             // short tag
        {{'p', 'r', 'c', 0x01}, 2001},                       // no code
        {{'p', 'r', 'c', 0x01, 5, 0x80}, 1},                 // length cut short: the stream's error
        {{'p', 'r', 'c', 0x01, 5, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 2010},
        {{'p', 'r', 'c', 0x01, 5, 0x05, 0x81}, 1},           // fewer data bytes than stated
        {precinctBytes({0xC0}), 2001},                       // a run cut short
        {precinctBytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 2010},   // eighth byte continues
        {{'p', 'r', 'c', 0x01, 5, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, 2001},   // 2^48 bytes promised
    };
    for (const auto& c : cases) {
        std::vector<RunSpec> runs;
        EXPECT_EQ(readAll(c.bytes, runs), c.status) << c.bytes.size();
    }
}

TEST(StreamCompression, DeflatesAndInflatesWithinALimit)
{
    // Sizes around 1024 and well beyond it must round-trip. total reports the bytes written in
    // each direction, and an empty source produces no compressed output at all.
    for (uint32_t size : {0u, 1u, 1023u, 1024u, 5000u, 70000u}) {
        const std::vector<uint8_t> data = QuorvelTest::patternBytes(size, 7, 3);
        FaultyStream source(data);
        FaultyStream packed;
        uint64_t total = 0;
        ASSERT_EQ(compressStream(packed, total, source, size), 0);
        EXPECT_EQ(total, packed.content().size());
        if (size == 0) {
            EXPECT_TRUE(packed.content().empty());
        }
        FaultyStream in(packed.content());
        FaultyStream back;
        // The compressed size is passed as the input length, and total is overwritten with the
        // inflated size.
        ASSERT_EQ(decompressStream(back, total, in, uint32_t(packed.content().size())), 0);
        EXPECT_EQ(back.content(), data);
        EXPECT_EQ(total, size);
    }
}

TEST(StreamCompression, BombsAndDamageGiveStatuses)
{
    // A mebibyte of zeros packs into less than 2048 bytes, so inflating it with a 65536-byte limit
    // must stop with kInflateLimitStatus after writing at most that limit.
    const std::vector<uint8_t> zeros(1 << 20, 0);
    FaultyStream source(zeros);
    FaultyStream packed;
    uint64_t total = 0;
    ASSERT_EQ(compressStream(packed, total, source, uint32_t(zeros.size())), 0);
    ASSERT_LT(packed.content().size(), 2048u);

    FaultyStream in(packed.content());
    FaultyStream out;
    EXPECT_EQ(decompressStream(out, total, in, uint32_t(packed.content().size()), 65536), kInflateLimitStatus);
    EXPECT_LE(out.content().size(), 65536u);

    // Cutting the packed data to 20 bytes and flipping its first byte both report status 1. An
    // empty input of length 0 succeeds and writes nothing.
    std::vector<uint8_t> cut(packed.content().begin(), packed.content().begin() + 20);
    FaultyStream cutIn(cut);
    FaultyStream cutOut;
    EXPECT_EQ(decompressStream(cutOut, total, cutIn, uint32_t(cut.size())), 1);

    std::vector<uint8_t> damaged = packed.content();
    damaged[0] ^= 0xFF;
    FaultyStream damagedIn(damaged);
    FaultyStream damagedOut;
    EXPECT_EQ(decompressStream(damagedOut, total, damagedIn, uint32_t(damaged.size())), 1);

    FaultyStream empty;
    FaultyStream emptyOut;
    EXPECT_EQ(decompressStream(emptyOut, total, empty, 0), 0);
    EXPECT_TRUE(emptyOut.content().empty());
}
