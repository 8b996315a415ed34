/*
 * Answers width and signedness questions about sample type codes from one table. Any code outside
 * 1 to the last row reads row 0, so unknown codes have 0 bits and count as unsigned.
 */
#include "format/og3/OG3SampleType.h"

namespace Quorvel {

namespace {

struct SampleTypeRow {
    int storageBits;
    int significantBits;
    bool isSigned;
};

// Indexed by code; row 0 stands for every unknown code.
constexpr SampleTypeRow kSampleTypes[] = {
    {0, 0, false},                                                               // unknown
    {8, 0, false},   {16, 0, false},  {24, 0, false},  {32, 0, false},           // 1-4
    {8, 8, false},   {8, 7, true},    {16, 16, false}, {16, 15, true},           // 5-8
    {32, 32, false}, {32, 31, true},  {64, 64, false}, {64, 63, true},           // 9-12
    {32, 24, false}, {64, 48, false},                                            // 13-14
};
constexpr int kLastCode = static_cast<int>(sizeof(kSampleTypes) / sizeof(kSampleTypes[0])) - 1;

const SampleTypeRow& row(int code)
{
    return (code >= 1 && code <= kLastCode) ? kSampleTypes[code] : kSampleTypes[0];
}

} // namespace

int storageBitsOfSampleType(int code)
{
    return row(code).storageBits;
}

int bytesOfSampleType(int code)
{
    // E.g. code 13 keeps 24 significant bits in 32 stored ones and gives 4 bytes; an unknown code
    // gives 0.
    return (row(code).storageBits + 7) / 8;
}

int significantBitsOfSampleType(int code)
{
    return row(code).significantBits;
}

bool isSignedSampleType(int code)
{
    return row(code).isSigned;
}

} // namespace Quorvel
