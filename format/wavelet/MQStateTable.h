#pragma once
#include <cstdint>

namespace Quorvel {

// One row of the MQ coder's probability state table (47 states), shared by the decoder and by
// any encoder of the same code.
struct MQState {
    uint16_t qe;    // probability estimate of the less probable symbol
    uint8_t nlps;   // next state after a less probable symbol
    uint8_t nmps;   // next state after a more probable symbol
    uint8_t sw;     // 1: the more probable symbol's sense flips on an LPS in this state
};

constexpr int kMQStateCount = 47;
// {Qe, NLPS, NMPS, SWITCH}
inline constexpr MQState kMQStateTable[kMQStateCount] = {
    {0x5601, 1, 1, 1},   {0x3401, 6, 2, 0},   {0x1801, 9, 3, 0},   {0x0AC1, 12, 4, 0},
    {0x0521, 29, 5, 0},  {0x0221, 33, 38, 0}, {0x5601, 6, 7, 1},   {0x5401, 14, 8, 0},
    {0x4801, 14, 9, 0},  {0x3801, 14, 10, 0}, {0x3001, 17, 11, 0}, {0x2401, 18, 12, 0},
    {0x1C01, 20, 13, 0}, {0x1601, 21, 29, 0}, {0x5601, 14, 15, 1}, {0x5401, 14, 16, 0},
    {0x5101, 15, 17, 0}, {0x4801, 16, 18, 0}, {0x3801, 17, 19, 0}, {0x3401, 18, 20, 0},
    {0x3001, 19, 21, 0}, {0x2801, 19, 22, 0}, {0x2401, 20, 23, 0}, {0x2201, 21, 24, 0},
    {0x1C01, 22, 25, 0}, {0x1801, 23, 26, 0}, {0x1601, 24, 27, 0}, {0x1401, 25, 28, 0},
    {0x1201, 26, 29, 0}, {0x1101, 27, 30, 0}, {0x0AC1, 28, 31, 0}, {0x09C1, 29, 32, 0},
    {0x08A1, 30, 33, 0}, {0x0521, 31, 34, 0}, {0x0441, 32, 35, 0}, {0x02A1, 33, 36, 0},
    {0x0221, 34, 37, 0}, {0x0141, 35, 38, 0}, {0x0111, 36, 39, 0}, {0x0085, 37, 40, 0},
    {0x0049, 38, 41, 0}, {0x0025, 39, 42, 0}, {0x0015, 40, 43, 0}, {0x0009, 41, 44, 0},
    {0x0005, 42, 45, 0}, {0x0001, 43, 45, 0}, {0x5601, 46, 46, 0},
};

// Contexts of the block coder: 0..8 significance, 9..13 sign, 14..16 refinement, 17 run-length
// and 18 uniform (initialised, never used by this coder).
constexpr int kMQContextCount = 19;
// Initial state index of each context; every MPS starts at 0.
inline constexpr uint8_t kMQInitialStates[kMQContextCount] = {
    4, 0, 0, 0, 0, 0, 0, 0, 0,   // significance
    0, 0, 0, 0, 0,               // sign
    0, 0, 0,                     // refinement
    3, 46,                       // run-length, uniform
};

} // namespace Quorvel
