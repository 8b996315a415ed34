/*
 * Checks formatWorldFile, which turns the six world-file values into newline-terminated text. Each
 * value gets two decimals unless two decimals would change it; then enough digits are written to
 * keep it. NaN and infinities are refused, and the output string is cleared.
 */
#include "export/WorldFileText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Quorvel;

TEST(WorldFileText, WritesTwoDecimalsUnlessTheyLoseTheValue)
{
    struct Case {
        double values[WORLD_FILE_LINES];
        const char* text;
    } cases[] = {
        {{0.5, 0, 0, -0.5, 1000, 2000}, "0.50\n0.00\n0.00\n-0.50\n1000.00\n2000.00\n"},
        {{1, 0, 0, -1, 1256, 1872}, "1.00\n0.00\n0.00\n-1.00\n1256.00\n1872.00\n"},
        // Degrees: two decimals would print 0.00 and lose the georeference.
        {{0.0001, 0, 0, -0.0001, 12.125, 48.3}, "0.0001\n0.00\n0.00\n-0.0001\n12.125\n48.30\n"},
        {{1e-20, 0, 0, -1e-20, 123456789012.5, -3.25}, "1e-20\n0.00\n0.00\n-1e-20\n123456789012.50\n-3.25\n"},
        {{1e300, 0, 0, -1, 0, 0}, nullptr}, // huge values are written in full
    };
    // The huge-value case gives no exact text. Only the first line is parsed back, and it must
    // equal the value, which shows that every digit was written.
    for (const Case& c : cases) {
        std::string text;
        ASSERT_TRUE(formatWorldFile(c.values, text));
        if (c.text)
            EXPECT_EQ(text, c.text);
        else
            EXPECT_EQ(std::stod(text.substr(0, text.find('\n'))), c.values[0]);
    }
}

TEST(WorldFileText, RefusesValuesThatAreNotFinite)
{
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        double values[WORLD_FILE_LINES] = {1, 0, 0, -1, bad, 0};
        // The string is seeded with text so that a refused call is seen to empty it, not leave
        // earlier contents behind.
        std::string text = "old";
        EXPECT_FALSE(formatWorldFile(values, text));
        EXPECT_TRUE(text.empty());
    }
}
