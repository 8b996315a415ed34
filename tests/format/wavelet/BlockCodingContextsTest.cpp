/*
 * Checks the precomputed block-coding context tables against the standard's context rules, rebuilt
 * here as row lists where the first matching row wins. For each index from 0 to 255, the
 * significance test counts the horizontal, vertical and diagonal significant neighbours flagged in
 * it and looks the counts up in the LL rows, with h and v swapped for the HL table, or in the HH
 * rows. The sign test spreads each index into flag positions, rebuilds clipped horizontal and
 * vertical sign contributions and expects the matching row's context and xor bit. A last test
 * checks which significance table each subband index selects.
 */
#include "format/wavelet/BlockCodingContexts.h"

#include <gtest/gtest.h>

using namespace Quorvel;

namespace {

// The rows of the standard's context tables as printed, matched first to last.
struct SignificanceRow {
    int h, v, d;   // -1: any; a value >= 10 means "at least value - 10"
    int context;
};
constexpr int kAny = -1;
// atLeast(1) is 11, which matches any count of 1 or more; counts here never exceed 4, so an
// encoded pattern of 10 or more can never be confused with an exact count.
constexpr int atLeast(int n) { return 10 + n; }

bool matches(int pattern, int value)
{
    // For example, matches(atLeast(2), 3) is true because 3 >= 12 - 10, while matches(2, 3) is
    // false.
    return pattern == kAny || (pattern >= 10 ? value >= pattern - 10 : value == pattern);
}

// Row order decides the result: with h = 2 the first row gives 8 whatever v and d are, and h = 1,
// v = 0, d = 0 falls through to the row giving 5.
const SignificanceRow kLLRows[] = {
    {2, kAny, kAny, 8}, {1, atLeast(1), kAny, 7}, {1, 0, atLeast(1), 6}, {1, 0, 0, 5},
    {0, 2, kAny, 4},    {0, 1, kAny, 3},          {0, 0, atLeast(2), 2}, {0, 0, 1, 1}, {0, 0, 0, 0},
};
// HH rows: (d, h + v).
const SignificanceRow kHHRows[] = {
    {atLeast(3), kAny, 0, 8}, {2, atLeast(1), 0, 7}, {2, 0, 0, 6}, {1, atLeast(2), 0, 5}, {1, 1, 0, 4},
    {1, 0, 0, 3},             {0, atLeast(2), 0, 2}, {0, 1, 0, 1}, {0, 0, 0, 0},
};

// Returns -1 when no row matches, so a table entry is only accepted if some row covers its counts.
int lookupLL(int h, int v, int d)
{
    for (const SignificanceRow& row : kLLRows)
        if (matches(row.h, h) && matches(row.v, v) && matches(row.d, d))
            return row.context;
    return -1;
}

// Only the first two fields of each HH row are compared, against d and h + v; the third field is
// never read.
int lookupHH(int d, int hv)
{
    for (const SignificanceRow& row : kHHRows)
        if (matches(row.h, d) && matches(row.v, hv))
            return row.context;
    return -1;
}

// Adds 1 for each mask set in flags, giving 0 to 2 for the two-neighbour counts and 0 to 4 for the
// diagonal one; c and e default to 0 and then add nothing.
int count(uint32_t flags, uint32_t a, uint32_t b, uint32_t c = 0, uint32_t e = 0)
{
    return ((flags & a) ? 1 : 0) + ((flags & b) ? 1 : 0) + ((c && (flags & c)) ? 1 : 0) + ((e && (flags & e)) ? 1 : 0);
}

} // namespace

TEST(BlockCodingContexts, SignificanceTablesFollowTheStandardsRowsForEveryNeighbourhood)
{
    for (uint32_t f = 0; f < 256; ++f) {
        const int h = count(f, kFlagSigLeft, kFlagSigRight);
        const int v = count(f, kFlagSigUpper, kFlagSigLower);
        const int d = count(f, kFlagSigUpperLeft, kFlagSigUpperRight, kFlagSigLowerLeft, kFlagSigLowerRight);
        EXPECT_EQ(kBlockCodingContexts.significanceLL[f], lookupLL(h, v, d)) << f;
        // The HL table is the LL table with the horizontal and vertical counts exchanged.
        EXPECT_EQ(kBlockCodingContexts.significanceHL[f], lookupLL(v, h, d)) << f;
        // Example: one diagonal, one horizontal and one vertical neighbour give d = 1 and h + v =
        // 2, which matches the HH row giving 5.
        EXPECT_EQ(kBlockCodingContexts.significanceHH[f], lookupHH(d, h + v)) << f;
        // The refinement context is expected to be 14 only when no neighbour flag is set and 15
        // otherwise.
        EXPECT_EQ(kBlockCodingContexts.refinement[f], f == 0 ? 14 : 15) << f;
    }
}

TEST(BlockCodingContexts, SignTablesFollowTheStandardsRows)
{
    // {h, v, context, xor}
    const int rows[9][4] = {{1, 1, 13, 0},  {1, 0, 12, 0},  {1, -1, 11, 0}, {0, 1, 10, 0},  {0, 0, 9, 0},
                            {0, -1, 10, 1}, {-1, 1, 11, 1}, {-1, 0, 12, 1}, {-1, -1, 13, 1}};
    // Gives +1 for a significant neighbour whose sign flag is set, -1 for a significant neighbour
    // without it, and 0 for one that is not significant.
    auto contribution = [](uint32_t flags, uint32_t sig, uint32_t pos) {
        return (flags & sig) ? ((flags & pos) ? 1 : -1) : 0;
    };
    // Clamps a sum to the range -1 to 1, so two positive neighbours (sum 2) count as 1.
    auto clip = [](int x) { return x > 1 ? 1 : (x < -1 ? -1 : x); };
    for (uint32_t i = 0; i < 256; ++i) {
        // Moves the low nibble of i to bits 4 to 7 and the high nibble to bits 10 to 13; for
        // example, i = 0x21 gives 0x810, and signIndex must map that back to 0x21.
        const uint32_t f = ((i & 0x0Fu) << 4) | ((i & 0xF0u) << 6);
        ASSERT_EQ(signIndex(f), i);
        const int h = clip(contribution(f, kFlagSigLeft, kFlagPosLeft) + contribution(f, kFlagSigRight, kFlagPosRight));
        const int v = clip(contribution(f, kFlagSigUpper, kFlagPosUpper) + contribution(f, kFlagSigLower, kFlagPosLower));
        // The nine rows cover each pair of h and v in -1..1 exactly once, so each index is checked
        // against exactly one row.
        for (const auto& row : rows) {
            if (row[0] == h && row[1] == v) {
                EXPECT_EQ(kBlockCodingContexts.signContext[i], row[2]) << i;
                EXPECT_EQ(kBlockCodingContexts.signXor[i], row[3]) << i;
            }
        }
    }
}

TEST(BlockCodingContexts, SubbandsChooseTheirTableByOrientation)
{
    // After subband 0 the cases repeat in groups of four: the first and third of each group use
    // the LL table, the second uses HL and the fourth uses HH, as subbands 5, 6, 11 and 12 show.
    const struct {
        int subband;
        const uint8_t* table;
    } cases[] = {
        {0, kBlockCodingContexts.significanceLL}, {1, kBlockCodingContexts.significanceLL},
        {2, kBlockCodingContexts.significanceHL}, {3, kBlockCodingContexts.significanceLL},
        {4, kBlockCodingContexts.significanceHH}, {5, kBlockCodingContexts.significanceLL},
        {6, kBlockCodingContexts.significanceHL}, {11, kBlockCodingContexts.significanceLL},
        {12, kBlockCodingContexts.significanceHH},
    };
    for (const auto& c : cases)
        EXPECT_EQ(significanceTableForSubband(c.subband), c.table) << c.subband;
}
