#include "convert/CmykLabTable.h"

#include <array>
#include <cmath>
#include <cstring>

namespace Quorvel {

namespace {

// ---------------------------------------------------------------------------------------
// Table generation.
//
// The characterisation is known at a few telling points only: some rows of the input
// curves, Lab along each ink axis with the other inks at zero, and a handful of grid nodes.
// Everything else is generated here, at compile time, from those points:
//
// Input curves: a monotone piecewise-cubic Hermite interpolation (Fritsch-Carlson slopes,
// weighted harmonic means of neighbouring secants) through the known rows, rounded to the
// nearest integer. The interpolant cannot overshoot its knots, so each curve rises from 0
// to 65535 as the knots do, and it passes through every known row exactly.
//
// Node grid: paper white (255, 128, 128) filtered by the inks. Lightness multiplies, as a
// reflectance would: L = 255 * rC * rM * rY * rK with rX = L_X / 255 read from the ink's
// axis line and rK = (255 - 51 k) / 255. Each ink's hue shift (its axis line's a and b
// minus 128) is dimmed by the reflectance of the other inks and of black, and the shifts
// add. With one ink alone this gives its axis line back exactly, black alone gives the
// neutral K line, and full black gives (0, 128, 128) whatever the other inks. Values are
// rounded to 8 bits and stored times 256; layer 6 on any axis repeats layer 5.
// ---------------------------------------------------------------------------------------

struct CurveKnot {
    int32_t entry;
    int32_t c;
    int32_t myk;
};

constexpr CurveKnot CURVE_KNOTS[] = {
    {0, 0, 0},         {1, 194, 170},     {2, 390, 340},     {3, 584, 512},
    {4, 780, 682},     {8, 1554, 1376},   {16, 3120, 2798},  {32, 6322, 5668},
    {64, 12970, 11704}, {96, 20032, 18178}, {128, 27616, 25248}, {160, 35895, 33087},
    {192, 45307, 42177}, {224, 56651, 53587}, {254, 65517, 65409}, {255, 65535, 65535},
};
constexpr int32_t KNOT_COUNT = int32_t(sizeof(CURVE_KNOTS) / sizeof(CURVE_KNOTS[0]));

constexpr int32_t roundToInt(double v)
{
    return v >= 0 ? int32_t(v + 0.5) : -int32_t(-v + 0.5);
}

template <typename Value>
constexpr std::array<uint16_t, 256> monotoneCurve(Value value)
{
    double secant[KNOT_COUNT - 1] = {};
    double width[KNOT_COUNT - 1] = {};
    for (int32_t i = 0; i + 1 < KNOT_COUNT; ++i) {
        width[i] = CURVE_KNOTS[i + 1].entry - CURVE_KNOTS[i].entry;
        secant[i] = (value(CURVE_KNOTS[i + 1]) - value(CURVE_KNOTS[i])) / width[i];
    }
    double slope[KNOT_COUNT] = {};
    slope[0] = secant[0];
    slope[KNOT_COUNT - 1] = secant[KNOT_COUNT - 2];
    for (int32_t i = 1; i + 1 < KNOT_COUNT; ++i) {
        const double d0 = secant[i - 1];
        const double d1 = secant[i];
        if (d0 <= 0 || d1 <= 0) {
            slope[i] = 0;
            continue;
        }
        const double w0 = 2 * width[i] + width[i - 1];
        const double w1 = width[i] + 2 * width[i - 1];
        slope[i] = (w0 + w1) / (w0 / d0 + w1 / d1);
    }
    std::array<uint16_t, 256> curve{};
    int32_t segment = 0;
    for (int32_t x = 0; x < 256; ++x) {
        while (segment + 2 < KNOT_COUNT && x > CURVE_KNOTS[segment + 1].entry)
            ++segment;
        const double h = width[segment];
        const double t = (x - CURVE_KNOTS[segment].entry) / h;
        const double t2 = t * t;
        const double t3 = t2 * t;
        const double v = (2 * t3 - 3 * t2 + 1) * value(CURVE_KNOTS[segment]) + (t3 - 2 * t2 + t) * h * slope[segment] +
                         (-2 * t3 + 3 * t2) * value(CURVE_KNOTS[segment + 1]) + (t3 - t2) * h * slope[segment + 1];
        curve[size_t(x)] = uint16_t(roundToInt(v));
    }
    return curve;
}

constexpr std::array<CmykCurveEntry, 256> makeInputCurves()
{
    const auto c = monotoneCurve([](const CurveKnot& k) { return double(k.c); });
    const auto myk = monotoneCurve([](const CurveKnot& k) { return double(k.myk); });
    std::array<CmykCurveEntry, 256> curves{};
    for (size_t i = 0; i < 256; ++i)
        curves[i] = {c[i], myk[i], myk[i], myk[i]};
    return curves;
}

// Lab (8-bit encoded) along each ink axis, the other inks at zero, for nodes 0 to 5.
struct AxisLab {
    int32_t L, a, b;
};
constexpr AxisLab CYAN_AXIS[6] = {{255, 128, 128}, {229, 121, 115}, {205, 114, 104},
                                  {185, 107, 94},  {170, 102, 86},  {159, 97, 80}};
constexpr AxisLab MAGENTA_AXIS[6] = {{255, 128, 128}, {220, 146, 127}, {189, 165, 127},
                                     {161, 182, 126}, {139, 198, 125}, {122, 211, 125}};
constexpr AxisLab YELLOW_AXIS[6] = {{255, 128, 128}, {250, 124, 152}, {247, 120, 175},
                                    {244, 118, 195}, {242, 116, 213}, {240, 114, 228}};

constexpr uint16_t encodeLab(double v)
{
    int32_t i = roundToInt(v);
    i = i < 0 ? 0 : (i > 255 ? 255 : i);
    return uint16_t(i * 256);
}

constexpr LabNode makeNode(int32_t c, int32_t m, int32_t y, int32_t k)
{
    const AxisLab& cyan = CYAN_AXIS[c];
    const AxisLab& magenta = MAGENTA_AXIS[m];
    const AxisLab& yellow = YELLOW_AXIS[y];
    const double rC = cyan.L / 255.0;
    const double rM = magenta.L / 255.0;
    const double rY = yellow.L / 255.0;
    const double rK = (255 - 51 * k) / 255.0;
    const double L = 255.0 * rC * rM * rY * rK;
    const double a = 128.0 + rK * ((cyan.a - 128) * rM * rY + (magenta.a - 128) * rC * rY + (yellow.a - 128) * rC * rM);
    const double b = 128.0 + rK * ((cyan.b - 128) * rM * rY + (magenta.b - 128) * rC * rY + (yellow.b - 128) * rC * rM);
    return {encodeLab(L), encodeLab(a), encodeLab(b)};
}

constexpr std::array<LabNode, CMYK_LAB_NODE_COUNT> makeNodes()
{
    std::array<LabNode, CMYK_LAB_NODE_COUNT> nodes{};
    const auto layer = [](int32_t i) { return i > 5 ? 5 : i; };
    for (int32_t c = 0; c < CMYK_LAB_GRID_SIZE; ++c)
        for (int32_t m = 0; m < CMYK_LAB_GRID_SIZE; ++m)
            for (int32_t y = 0; y < CMYK_LAB_GRID_SIZE; ++y)
                for (int32_t k = 0; k < CMYK_LAB_GRID_SIZE; ++k)
                    nodes[size_t(c * 343 + m * 49 + y * 7 + k)] = makeNode(layer(c), layer(m), layer(y), layer(k));
    return nodes;
}

constexpr std::array<uint16_t, 256> makeOutputCurve()
{
    std::array<uint16_t, 256> curve{};
    for (size_t i = 0; i < 256; ++i)
        curve[i] = uint16_t(257 * i);
    return curve;
}

constexpr std::array<CmykCurveEntry, 256> INPUT_CURVES = makeInputCurves();
constexpr std::array<LabNode, CMYK_LAB_NODE_COUNT> LAB_NODES = makeNodes();
constexpr std::array<uint16_t, 256> OUTPUT_CURVE = makeOutputCurve();

// ---------------------------------------------------------------------------------------

inline int32_t clampByte(int32_t v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

constexpr double GAMMA_EXPONENT = 0.45454545454545453;

inline int32_t gammaByte(double v)
{
    return int32_t(std::pow(v, GAMMA_EXPONENT) * 255.0);
}

// threshold[k] is the smallest v in [0, 1] whose gamma byte is at least k, found by
// bisection over the bit patterns of doubles, so the table reproduces the power exactly.
// A value is placed by its exponent and top eight mantissa bits: across such a bucket the
// gamma byte grows by less than one (255 v^(1/2.2) changes by at most 255 / 2.2 / 256), so
// the byte at the bucket's start and one comparison give the result.
struct GammaThresholds {
    static constexpr int32_t BUCKET_SHIFT = 44;            // keeps exponent and 8 mantissa bits
    static constexpr uint64_t LOWEST_BITS = 0x3ED0000000000000ull;  // 2^-18, below threshold[1]
    static constexpr int32_t BUCKET_COUNT = 18 * 256 + 1;  // up to and including 1.0

    double threshold[257];
    uint8_t bucketStart[BUCKET_COUNT];

    GammaThresholds()
    {
        threshold[0] = 0.0;
        for (int32_t k = 1; k < 256; ++k) {
            uint64_t lo = 0;
            uint64_t hi = bitsOf(1.0);
            while (hi - lo > 1) {
                const uint64_t mid = lo + (hi - lo) / 2;
                if (gammaByte(valueOf(mid)) >= k)
                    hi = mid;
                else
                    lo = mid;
            }
            threshold[k] = valueOf(hi);
        }
        threshold[256] = HUGE_VAL;
        for (int32_t b = 0; b < BUCKET_COUNT; ++b) {
            const double start = valueOf(LOWEST_BITS + (uint64_t(b) << BUCKET_SHIFT));
            int32_t k = 0;
            while (start >= threshold[k + 1])
                ++k;
            bucketStart[b] = uint8_t(k);
        }
    }

    static uint64_t bitsOf(double v)
    {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return bits;
    }

    static double valueOf(uint64_t bits)
    {
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }

    // v in [0, 1].
    int32_t byteOf(double v) const
    {
        int64_t bucket = int64_t(bitsOf(v) >> BUCKET_SHIFT) - int64_t(LOWEST_BITS >> BUCKET_SHIFT);
        bucket = bucket < 0 ? 0 : (bucket >= BUCKET_COUNT ? BUCKET_COUNT - 1 : bucket);
        const int32_t k = bucketStart[bucket];
        return k + int32_t(v >= threshold[k + 1]);
    }
};

const GammaThresholds& gammaThresholds()
{
    static const GammaThresholds table;
    return table;
}

// Linear RGB of an 8-bit encoded Lab colour, each clamped to [0, 1].
inline void labToLinearRgb(int32_t L, int32_t a, int32_t b, double& red, double& green, double& blue)
{
    const double A = a - 128;
    const double B = b - 128;
    const double fy = (L * 0.39215686274509803 + 16.0) * 0.008620689655172414;
    const double fx = A * 0.002 + fy;
    const double fz = fy - B * 0.005;
    const double X = fx * fx * fx * 0.9505;
    const double Y = fy * fy * fy;
    const double Z = fz * fz * fz * 1.0891;
    double r = X * 3.5058 - Y * 1.7397 - Z * 0.544;
    double g = Z * 0.0352 + Y * 1.9778 - X * 1.069;
    double bl = X * 0.0563 - Y * 0.197 + Z * 1.0501;
    const auto unit = [](double v) { return !(v > 0.0) ? 0.0 : (v > 1.0 ? 1.0 : v); };
    red = unit(r);
    green = unit(g);
    blue = unit(bl);
}

} // namespace

const CmykCurveEntry* cmykInputCurves()
{
    return INPUT_CURVES.data();
}

const LabNode* cmykLabNodes()
{
    return LAB_NODES.data();
}

const uint16_t* labOutputCurve()
{
    return OUTPUT_CURVE.data();
}

// The search over the output curve (entry i = 257 i) ends with lo the last entry below
// value (or 0) and hi = lo + 1.
int32_t nearestLabOutputIndex(int32_t value)
{
    int32_t lo = (value - 1) / 257;
    if (lo > 254)
        lo = 254;
    const int32_t hi = lo + 1;
    return 257 * hi - value < value - 257 * lo ? hi : lo;
}

int32_t findNearestCurveIndex(const uint16_t* curve, int32_t value, int32_t last)
{
    int32_t lo = 0;
    int32_t hi = last;
    while (hi - lo != 1) {
        const int32_t mid = (hi + lo) / 2;
        if (curve[mid] < value)
            lo = mid;
        else
            hi = mid;
    }
    return curve[hi] - value < value - curve[lo] ? hi : lo;
}

void cmykToLabByTable(int32_t c, int32_t m, int32_t y, int32_t k, int32_t& L, int32_t& a, int32_t& b)
{
    const int32_t spacing = CMYK_LAB_NODE_SPACING;
    const int32_t cv = INPUT_CURVES[size_t(clampByte(c))].c;
    const int32_t mv = INPUT_CURVES[size_t(clampByte(m))].m;
    const int32_t yv = INPUT_CURVES[size_t(clampByte(y))].y;
    const int32_t kv = INPUT_CURVES[size_t(clampByte(k))].k;
    const int32_t cFraction = cv % spacing;
    const int32_t mFraction = mv % spacing;
    const int32_t yFraction = yv % spacing;
    const int32_t kFraction = kv % spacing;
    const int32_t n = (cv / spacing) * 343 + (mv / spacing) * 49 + (yv / spacing) * 7 + kv / spacing;
    const LabNode* base = &LAB_NODES[size_t(n)];
    const LabNode* nextC = base + 343;
    const LabNode* nextM = base + 49;
    const LabNode* nextY = base + 7;
    const LabNode* nextK = base + 1;

    // 64-bit sums: four differences of up to 65535 times fractions of up to 13106 do not
    // fit 32 bits.
    const auto channel = [&](uint16_t LabNode::*field) {
        const int64_t g = base->*field;
        const int64_t sum = (int64_t(nextC->*field) - g) * cFraction + (int64_t(nextM->*field) - g) * mFraction +
                            (int64_t(nextY->*field) - g) * yFraction + (int64_t(nextK->*field) - g) * kFraction;
        double v = double(sum) / spacing + double(g);
        if (v < 0)
            v = 0;
        if (v > 65535)
            v = 65535;
        return nearestLabOutputIndex(int32_t(v));
    };
    L = channel(&LabNode::L);
    a = channel(&LabNode::a);
    b = channel(&LabNode::b);
}

void labToRgb(int32_t L, int32_t a, int32_t b, int32_t& red, int32_t& green, int32_t& blue)
{
    double r, g, bl;
    labToLinearRgb(clampByte(L), clampByte(a), clampByte(b), r, g, bl);
    red = gammaByte(r);
    green = gammaByte(g);
    blue = gammaByte(bl);
}

void labToRgbFast(int32_t L, int32_t a, int32_t b, int32_t& red, int32_t& green, int32_t& blue)
{
    const GammaThresholds& gamma = gammaThresholds();
    double r, g, bl;
    labToLinearRgb(clampByte(L), clampByte(a), clampByte(b), r, g, bl);
    red = gamma.byteOf(r);
    green = gamma.byteOf(g);
    blue = gamma.byteOf(bl);
}

void cmykToRgbByTable(int32_t c, int32_t m, int32_t y, int32_t k, int32_t& red, int32_t& green, int32_t& blue)
{
    int32_t L, a, b;
    cmykToLabByTable(c, m, y, k, L, a, b);
    labToRgbFast(L, a, b, red, green, blue);
}

} // namespace Quorvel
