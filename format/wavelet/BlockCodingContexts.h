#pragma once
#include <cstdint>

namespace Quorvel {

// Neighbour flags of a coefficient in the block coder.
enum : uint32_t {
    kFlagSigLowerRight = 0x1,
    kFlagSigLowerLeft = 0x2,
    kFlagSigUpperRight = 0x4,
    kFlagSigUpperLeft = 0x8,
    kFlagSigRight = 0x10,
    kFlagSigLeft = 0x20,
    kFlagSigUpper = 0x40,
    kFlagSigLower = 0x80,
    kFlagRefined = 0x100,
    kFlagSignificant = 0x200,
    kFlagPosRight = 0x400,
    kFlagPosLeft = 0x800,
    kFlagPosUpper = 0x1000,
    kFlagPosLower = 0x2000,
};

// The sign tables' index: significance of the right, left, upper and lower neighbours in bits
// 0-3, their "positive" bits in 4-7.
constexpr uint32_t signIndex(uint32_t flags)
{
    return ((flags >> 4) & 0x0Fu) | ((flags >> 6) & 0xF0u);
}

// Context numbers of the block coder's MQ contexts.
enum : int {
    kRefinementFirstIsolated = 14,
    kRefinementFirstNeighbours = 15,
    kRefinementLater = 16,
};

// The context lookup tables: significance by flags & 0xFF (one table per orientation),
// first refinement by flags & 0xFF, sign context and sign-prediction bit by signIndex(flags).
struct BlockCodingContexts {
    uint8_t significanceLL[256];   // low band and vertically high-pass bands: horizontal counts most
    uint8_t significanceHL[256];   // horizontally high-pass bands: vertical counts most
    uint8_t significanceHH[256];   // high-pass both ways: diagonals count most
    uint8_t refinement[256];
    uint8_t signContext[256];
    uint8_t signXor[256];
};

namespace detail {

constexpr int popcount4(uint32_t v)
{
    return int(v & 1) + int((v >> 1) & 1) + int((v >> 2) & 1) + int((v >> 3) & 1);
}

constexpr uint8_t significanceContext(int h, int v, int d)
{
    if (h == 2) return 8;
    if (h == 1) return v >= 1 ? 7 : (d >= 1 ? 6 : 5);
    if (v == 2) return 4;
    if (v == 1) return 3;
    return d >= 2 ? 2 : (d == 1 ? 1 : 0);
}

constexpr uint8_t significanceContextHH(int hv, int d)
{
    if (d >= 3) return 8;
    if (d == 2) return hv >= 1 ? 7 : 6;
    if (d == 1) return hv >= 2 ? 5 : (hv == 1 ? 4 : 3);
    return hv >= 2 ? 2 : (hv == 1 ? 1 : 0);
}

constexpr int signContribution(bool significant, bool positive)
{
    return significant ? (positive ? 1 : -1) : 0;
}

constexpr int clip1(int v)
{
    return v > 1 ? 1 : (v < -1 ? -1 : v);
}

constexpr BlockCodingContexts makeBlockCodingContexts()
{
    BlockCodingContexts t{};
    for (uint32_t f = 0; f < 256; ++f) {
        const int d = popcount4(f & 0xF);
        const int h = popcount4((f >> 4) & 0x3);
        const int v = popcount4((f >> 6) & 0x3);
        t.significanceLL[f] = significanceContext(h, v, d);
        t.significanceHL[f] = significanceContext(v, h, d);
        t.significanceHH[f] = significanceContextHH(h + v, d);
        t.refinement[f] = f ? kRefinementFirstNeighbours : kRefinementFirstIsolated;
        // By sign index: significance of right, left, upper, lower in bits 0-3, their
        // "positive" bits in 4-7.
        const int hc = clip1(signContribution(f & 0x1, f & 0x10) + signContribution(f & 0x2, f & 0x20));
        const int vc = clip1(signContribution(f & 0x4, f & 0x40) + signContribution(f & 0x8, f & 0x80));
        int context = 0, xorBit = 0;
        if (hc == 0) {
            context = vc == 0 ? 9 : 10;
            xorBit = vc < 0 ? 1 : 0;
        } else {
            context = 12 + (vc == 0 ? 0 : (vc == hc ? 1 : -1));
            xorBit = hc < 0 ? 1 : 0;
        }
        t.signContext[f] = static_cast<uint8_t>(context);
        t.signXor[f] = static_cast<uint8_t>(xorBit);
    }
    return t;
}

} // namespace detail

inline constexpr BlockCodingContexts kBlockCodingContexts = detail::makeBlockCodingContexts();

// The significance table for a subband index: the low band and (s - 1) mod 4 of 0 or 2 use the
// LL table, 1 (horizontally high-pass) the HL table, 3 (high-pass both ways) the HH table.
inline const uint8_t* significanceTableForSubband(int subband)
{
    if (subband == 0)
        return kBlockCodingContexts.significanceLL;
    switch ((subband - 1) % 4) {
    case 1: return kBlockCodingContexts.significanceHL;
    case 3: return kBlockCodingContexts.significanceHH;
    default: return kBlockCodingContexts.significanceLL;
    }
}

// One context table for every coefficient of an MQ-coded pass, indexed by
// passContextIndex(flags): the significance context of an insignificant coefficient, the
// refinement context of a significant one; one table per orientation.
struct PassContextTables {
    uint8_t ll[1024];
    uint8_t hl[1024];
    uint8_t hh[1024];
};

// Neighbour bits 0-7, "refined" in bit 8, "significant" in bit 9.
constexpr uint32_t passContextIndex(uint32_t flags)
{
    return flags & 0x3FFu;
}

namespace detail {

constexpr PassContextTables makePassContextTables()
{
    PassContextTables t{};
    for (uint32_t i = 0; i < 1024; ++i) {
        const uint32_t neighbours = i & 0xFFu;
        const bool significant = i & 0x200u, refined = i & 0x100u;
        uint8_t* const tables[] = {t.ll, t.hl, t.hh};
        const uint8_t* const significance[] = {kBlockCodingContexts.significanceLL, kBlockCodingContexts.significanceHL,
                                               kBlockCodingContexts.significanceHH};
        for (int k = 0; k < 3; ++k) {
            if (!significant)
                tables[k][i] = significance[k][neighbours];
            else if (refined)
                tables[k][i] = kRefinementLater;
            else
                tables[k][i] = kBlockCodingContexts.refinement[neighbours];
        }
    }
    return t;
}

} // namespace detail

inline constexpr PassContextTables kPassContextTables = detail::makePassContextTables();

// The pass context table of the orientation whose significance table is `significanceTable`.
inline const uint8_t* passContextTableFor(const uint8_t* significanceTable)
{
    if (significanceTable == kBlockCodingContexts.significanceHL)
        return kPassContextTables.hl;
    if (significanceTable == kBlockCodingContexts.significanceHH)
        return kPassContextTables.hh;
    return kPassContextTables.ll;
}

} // namespace Quorvel
