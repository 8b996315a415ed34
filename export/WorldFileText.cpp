#include "export/WorldFileText.h"

#include <charconv>
#include <cmath>

namespace Quorvel {

namespace {

constexpr int WORLD_FILE_DECIMALS = 2;
constexpr int MAX_FIXED_DECIMALS = 17;
// A number counts as given back when it differs from the value by no more than the rounding
// noise of the geometry's arithmetic.
constexpr double RELATIVE_TOLERANCE = 1e-10;

void appendNumber(double value, std::string& text)
{
    char digits[400]; // room for any double in fixed form with up to 17 decimals
    for (int decimals = WORLD_FILE_DECIMALS; decimals <= MAX_FIXED_DECIMALS; ++decimals) {
        auto written = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
        double back = 0;
        std::from_chars(digits, written.ptr, back);
        if (std::fabs(back - value) <= RELATIVE_TOLERANCE * std::fabs(value)) {
            text.append(digits, written.ptr);
            return;
        }
    }
    // Below 1e-5 or so fixed decimals may not give the value back: the shortest exact form.
    auto written = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, written.ptr);
}

} // namespace

bool formatWorldFile(const double (&values)[WORLD_FILE_LINES], std::string& text)
{
    text.clear();
    for (double value : values)
        if (!std::isfinite(value))
            return false;
    for (double value : values) {
        appendNumber(value, text);
        text.push_back('\n');
    }
    return true;
}

} // namespace Quorvel
