#pragma once
#include <cstdint>

namespace Quorvel {

// CMYK to RGB through a press characterisation in CIE Lab: four input curves and a
// 7 x 7 x 7 x 7 node grid give an 8-bit encoded Lab colour (L 0..255, a and b with 128 as
// neutral), which is then taken to RGB through XYZ with a D65 white and a 1/2.2 gamma.
// The OG3 colour transform and the 8-bit CMYK kernels share these tables and this arithmetic.

constexpr uint32_t CMYK_LAB_NODES_PER_AXIS = 6;   // node positions spanned by the 16-bit range
constexpr int32_t CMYK_LAB_GRID_SIZE = 7;         // layer 6 repeats layer 5, read with weight 0
constexpr int32_t CMYK_LAB_NODE_COUNT = 7 * 7 * 7 * 7;
constexpr int32_t CMYK_LAB_NODE_SPACING = 65536 / (CMYK_LAB_NODES_PER_AXIS - 1);  // 13107

struct CmykCurveEntry {
    uint16_t c, m, y, k;
};

struct LabNode {
    uint16_t L, a, b;  // each an 8-bit value times 256
};

// Row v of the four input curves.
const CmykCurveEntry* cmykInputCurves();
// Node (c, m, y, k) at index c * 343 + m * 49 + y * 7 + k.
const LabNode* cmykLabNodes();
// Entry i = 257 * i.
const uint16_t* labOutputCurve();

// Index of the entry of an increasing curve nearest to value, by halving the interval
// 0..last; of two equally near entries the lower wins.
int32_t findNearestCurveIndex(const uint16_t* curve, int32_t value, int32_t last);

// findNearestCurveIndex over the output curve, in closed form; value in 0..65535.
int32_t nearestLabOutputIndex(int32_t value);

// Components outside 0..255 are clamped into it before any table is read.
void cmykToLabByTable(int32_t c, int32_t m, int32_t y, int32_t k, int32_t& L, int32_t& a, int32_t& b);

// Reference form, in double precision with the gamma as a power. Inputs outside 0..255 are
// clamped.
void labToRgb(int32_t L, int32_t a, int32_t b, int32_t& red, int32_t& green, int32_t& blue);

// Same results as labToRgb, with the gamma step done by a table of exact thresholds instead
// of a power per channel.
void labToRgbFast(int32_t L, int32_t a, int32_t b, int32_t& red, int32_t& green, int32_t& blue);

// cmykToLabByTable then labToRgbFast: the per-pixel step of the table kernels.
void cmykToRgbByTable(int32_t c, int32_t m, int32_t y, int32_t k, int32_t& red, int32_t& green, int32_t& blue);

} // namespace Quorvel
