/*
 * Checks the four sample-type queries against one table, code by code: storage bits, bytes,
 * significant bits and signedness for codes 0 to 15 and for -1. Codes 0, 15 and -1 give zero for
 * every width and are unsigned.
 */
#include "format/og3/OG3SampleType.h"

#include <gtest/gtest.h>

using namespace Quorvel;

TEST(OG3SampleType, TableOfCodes)
{
    // {code, storage bits, bytes, significant bits, signed}
    const int rows[][5] = {
        {0, 0, 0, 0, 0},    {1, 8, 1, 0, 0},    {2, 16, 2, 0, 0},   {3, 24, 3, 0, 0},  {4, 32, 4, 0, 0},
        {5, 8, 1, 8, 0},    {6, 8, 1, 7, 1},    {7, 16, 2, 16, 0},  {8, 16, 2, 15, 1}, {9, 32, 4, 32, 0},
        {10, 32, 4, 31, 1}, {11, 64, 8, 64, 0}, {12, 64, 8, 63, 1}, {13, 32, 4, 24, 0}, {14, 64, 8, 48, 0},
        {15, 0, 0, 0, 0},   {-1, 0, 0, 0, 0},
    };
    // The code streamed after each check names the row whose expectation failed.
    for (const auto& r : rows) {
        EXPECT_EQ(storageBitsOfSampleType(r[0]), r[1]) << r[0];
        EXPECT_EQ(bytesOfSampleType(r[0]), r[2]) << r[0];
        EXPECT_EQ(significantBitsOfSampleType(r[0]), r[3]) << r[0];
        EXPECT_EQ(isSignedSampleType(r[0]), r[4] != 0) << r[0];
    }
}
