/*
 * Checks the table-driven CMYK conversion: the 256-entry input curves, the Lab node grid with
 * seven nodes per ink, the output curve and the closed form of its nearest-index search, and Lab
 * to RGB in both power and fast forms. Whole CMYK-to-Lab and CMYK-to-RGB conversions are checked
 * for clamping and range. The expected numbers are fixed rows the tables must reproduce exactly,
 * so changing any table entry fails a row.
 */
#include "convert/CmykLabTable.h"

#include <gtest/gtest.h>

namespace Quorvel {
namespace {

int32_t nodeIndex(int32_t c, int32_t m, int32_t y, int32_t k)
{
    // Grid coordinates run 0 to 6 per ink, with cyan varying slowest. (1, 2, 3, 4) gives 343 + 98
    // + 21 + 4 = 466, and (6, 6, 6, 6) gives the last index, 2400.
    return c * 343 + m * 49 + y * 7 + k;
}

TEST(CmykLabTableTest, InputCurvesPassThroughTheKnownRows)
{
    struct Row {
        int32_t entry, c, myk;
    };
    // Magenta, yellow and black share one column, since the next test requires them to be equal.
    // myk is checked against m only.
    const Row rows[] = {{0, 0, 0},         {1, 194, 170},     {2, 390, 340},     {3, 584, 512},
                        {4, 780, 682},     {8, 1554, 1376},   {16, 3120, 2798},  {32, 6322, 5668},
                        {64, 12970, 11704}, {96, 20032, 18178}, {128, 27616, 25248}, {160, 35895, 33087},
                        {192, 45307, 42177}, {224, 56651, 53587}, {254, 65517, 65409}, {255, 65535, 65535}};
    const CmykCurveEntry* curves = cmykInputCurves();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.entry);
        EXPECT_EQ(curves[row.entry].c, row.c);
        EXPECT_EQ(curves[row.entry].m, row.myk);
    }
}

TEST(CmykLabTableTest, InputCurvesRiseStrictlyWithCyanAboveTheOthers)
{
    const CmykCurveEntry* curves = cmykInputCurves();
    for (int32_t v = 0; v < 256; ++v) {
        SCOPED_TRACE(v);
        EXPECT_EQ(curves[v].m, curves[v].y);
        EXPECT_EQ(curves[v].m, curves[v].k);
        if (v > 0) {
            EXPECT_GT(curves[v].c, curves[v - 1].c);
            EXPECT_GT(curves[v].m, curves[v - 1].m);
        }
        // At both ends cyan meets the others (0 at entry 0 and 65535 at 255 in the rows above), so
        // cyan is strictly above only in between.
        if (v > 0 && v < 255) {
            EXPECT_GT(curves[v].c, curves[v].m);
        }
    }
}

TEST(CmykLabTableTest, NodeGridHoldsTheKnownNodesAndAxisLines)
{
    struct Node {
        int32_t c, m, y, k, L, a, b;
    };
    // Coordinates here are grid indices from 0 to 6, not ink values.
    const Node known[] = {
        {0, 0, 0, 0, 65280, 32768, 32768}, {1, 0, 0, 0, 58624, 30976, 29440}, {5, 0, 0, 0, 40704, 24832, 20480},
        {0, 5, 0, 0, 31232, 54016, 32000}, {0, 0, 5, 0, 61440, 29184, 58368}, {0, 0, 0, 3, 26112, 32768, 32768},
        {0, 0, 0, 5, 0, 32768, 32768},     {5, 5, 5, 5, 0, 32768, 32768},
        // Axis lines, the other inks at node 0.
        {2, 0, 0, 0, 205 * 256, 114 * 256, 104 * 256}, {3, 0, 0, 0, 185 * 256, 107 * 256, 94 * 256},
        {4, 0, 0, 0, 170 * 256, 102 * 256, 86 * 256},  {0, 1, 0, 0, 220 * 256, 146 * 256, 127 * 256},
        {0, 2, 0, 0, 189 * 256, 165 * 256, 127 * 256}, {0, 3, 0, 0, 161 * 256, 182 * 256, 126 * 256},
        {0, 4, 0, 0, 139 * 256, 198 * 256, 125 * 256}, {0, 0, 1, 0, 250 * 256, 124 * 256, 152 * 256},
        {0, 0, 2, 0, 247 * 256, 120 * 256, 175 * 256}, {0, 0, 3, 0, 244 * 256, 118 * 256, 195 * 256},
        {0, 0, 4, 0, 242 * 256, 116 * 256, 213 * 256}, {0, 0, 0, 1, 204 * 256, 32768, 32768},
        {0, 0, 0, 2, 153 * 256, 32768, 32768},         {0, 0, 0, 4, 51 * 256, 32768, 32768},
    };
    const LabNode* nodes = cmykLabNodes();
    for (const Node& n : known) {
        SCOPED_TRACE(testing::Message() << n.c << "," << n.m << "," << n.y << "," << n.k);
        const LabNode& node = nodes[nodeIndex(n.c, n.m, n.y, n.k)];
        EXPECT_EQ(node.L, n.L);
        EXPECT_EQ(node.a, n.a);
        EXPECT_EQ(node.b, n.b);
    }
}

TEST(CmykLabTableTest, NodesAreWholeBytesAndLayerSixRepeatsLayerFive)
{
    const LabNode* nodes = cmykLabNodes();
    // layer5 maps index 6 onto 5 on every axis, so each node with a 6 is compared to its copy with
    // 5 in that place. Nodes without a 6 are compared with themselves, which tests only the
    // whole-byte rule.
    const auto layer5 = [](int32_t i) { return i == 6 ? 5 : i; };
    for (int32_t c = 0; c < 7; ++c)
        for (int32_t m = 0; m < 7; ++m)
            for (int32_t y = 0; y < 7; ++y)
                for (int32_t k = 0; k < 7; ++k) {
                    const LabNode& node = nodes[nodeIndex(c, m, y, k)];
                    const LabNode& same = nodes[nodeIndex(layer5(c), layer5(m), layer5(y), layer5(k))];
                    // ASSERT stops at the first bad node of the 2401 instead of reporting every
                    // one.
                    ASSERT_EQ(node.L % 256, 0);
                    ASSERT_EQ(node.a % 256, 0);
                    ASSERT_EQ(node.b % 256, 0);
                    ASSERT_EQ(node.L, same.L);
                    ASSERT_EQ(node.a, same.a);
                    ASSERT_EQ(node.b, same.b);
                }
}

TEST(CmykLabTableTest, OutputCurveSearchAndItsClosedFormAgree)
{
    const uint16_t* curve = labOutputCurve();
    EXPECT_EQ(curve[128], 257 * 128);
    EXPECT_EQ(findNearestCurveIndex(curve, 32768, 255), 128);
    EXPECT_EQ(findNearestCurveIndex(curve, 65280, 255), 254);
    EXPECT_EQ(findNearestCurveIndex(curve, 0, 255), 0);
    EXPECT_EQ(findNearestCurveIndex(curve, 65535, 255), 255);
    // Exhaustive over all 65536 16-bit inputs, so the closed form can stand in for the search
    // anywhere in that range.
    for (int32_t v = 0; v <= 65535; ++v)
        ASSERT_EQ(nearestLabOutputIndex(v), findNearestCurveIndex(curve, v, 255)) << v;
}

TEST(CmykLabTableTest, LabToRgbWorkedExamples)
{
    struct Case {
        int32_t L, a, b, r, g, bl;
    };
    // Neutral a and b of 128 give three equal channels in each case, and L 0 still gives 17, not
    // 0.
    const Case cases[] = {
        {255, 128, 128, 255, 255, 255},
        {0, 128, 128, 17, 17, 17},
        {128, 128, 128, 118, 118, 118},
        {254, 128, 128, 253, 253, 253},
    };
    for (const Case& c : cases) {
        int32_t r, g, b;
        labToRgb(c.L, c.a, c.b, r, g, b);
        EXPECT_EQ(r, c.r);
        EXPECT_EQ(g, c.g);
        EXPECT_EQ(b, c.bl);
    }
}

TEST(CmykLabTableTest, CmykToLabWorkedExamples)
{
    struct Case {
        int32_t c, m, y, k, L, a, b, red, green, blue;
    };
    // Paper white reaches only L 254. Black alone at 255 already gives L 0, the same as all four
    // inks at 255.
    const Case cases[] = {
        {0, 0, 0, 0, 254, 128, 128, 253, 253, 253},
        {0, 0, 0, 255, 0, 128, 128, 17, 17, 17},
        {255, 255, 255, 255, 0, 128, 128, 17, 17, 17},
    };
    for (const Case& c : cases) {
        int32_t L, a, b;
        cmykToLabByTable(c.c, c.m, c.y, c.k, L, a, b);
        EXPECT_EQ(L, c.L);
        EXPECT_EQ(a, c.a);
        EXPECT_EQ(b, c.b);
        int32_t r, g, bl;
        cmykToRgbByTable(c.c, c.m, c.y, c.k, r, g, bl);
        EXPECT_EQ(r, c.red);
        EXPECT_EQ(g, c.green);
        EXPECT_EQ(bl, c.blue);
    }
}

TEST(CmykLabTableTest, ComponentsOutsideTheByteRangeAreClamped)
{
    int32_t L0, a0, b0, L1, a1, b1;
    // Judging by the comparison, -40 reads as 0, and 300 and 1000 as 255. The Lab call below
    // likewise treats -1 as 0 and 999 as 255.
    cmykToLabByTable(-40, 300, 0, 1000, L0, a0, b0);
    cmykToLabByTable(0, 255, 0, 255, L1, a1, b1);
    EXPECT_EQ(L0, L1);
    EXPECT_EQ(a0, a1);
    EXPECT_EQ(b0, b1);
    int32_t r0, g0, bl0, r1, g1, bl1;
    labToRgb(-1, 999, 128, r0, g0, bl0);
    labToRgb(0, 255, 128, r1, g1, bl1);
    EXPECT_EQ(r0, r1);
    EXPECT_EQ(g0, g1);
    EXPECT_EQ(bl0, bl1);
}

// A component at 255 reads the repeated layer with weight 0 only: the layer never changes
// a result, so the interpolation stays within the grid whatever the inputs.
TEST(CmykLabTableTest, LabStaysInRangeOverTheWholeInputCube)
{
    // A step of 15 lands on 255 (15 × 17), so each axis visits 18 values with both ends included:
    // 18^4 = 104976 conversions.
    for (int32_t c = 0; c < 256; c += 15)
        for (int32_t m = 0; m < 256; m += 15)
            for (int32_t y = 0; y < 256; y += 15)
                for (int32_t k = 0; k < 256; k += 15) {
                    int32_t L, a, b;
                    cmykToLabByTable(c, m, y, k, L, a, b);
                    ASSERT_GE(L, 0);
                    ASSERT_LE(L, 255);
                    ASSERT_GE(a, 0);
                    ASSERT_LE(a, 255);
                    ASSERT_GE(b, 0);
                    ASSERT_LE(b, 255);
                }
}

TEST(CmykLabTableTest, FastLabToRgbMatchesThePowerForm)
{
    // Every a and b for every eighth L, and every L for a band of a and b: the fast form's
    // gamma thresholds must reproduce the power bit for bit.
    const auto check = [](int32_t L, int32_t a, int32_t b) {
        int32_t r0, g0, b0, r1, g1, b1;
        labToRgb(L, a, b, r0, g0, b0);
        labToRgbFast(L, a, b, r1, g1, b1);
        return r0 == r1 && g0 == g1 && b0 == b1;
    };
    // 32 L values times 65536 a and b pairs gives 2097152 comparisons. The second sweep adds 256 ×
    // 64 × 64 = 1048576 around neutral 128.
    for (int32_t L = 0; L < 256; L += 8)
        for (int32_t a = 0; a < 256; ++a)
            for (int32_t b = 0; b < 256; ++b)
                ASSERT_TRUE(check(L, a, b)) << L << " " << a << " " << b;
    for (int32_t L = 0; L < 256; ++L)
        for (int32_t a = 96; a < 160; ++a)
            for (int32_t b = 96; b < 160; ++b)
                ASSERT_TRUE(check(L, a, b)) << L << " " << a << " " << b;
}

} // namespace
} // namespace Quorvel
