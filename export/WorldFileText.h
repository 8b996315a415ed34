#pragma once
// The text of a six-line world file: x pixel size, two rotations, y pixel size, and the world
// x and y of the region's top-left corner.
#include <string>

namespace Quorvel {

constexpr int WORLD_FILE_LINES = 6;

// Each number is written with two decimals, as readers of these files expect, unless two
// decimals would not give the value back (small resolutions in degrees); then with as few
// decimals as give it back to within rounding noise (1e-10 relative). Always in the C locale's form. False, leaving `text` empty, when a
// value is not finite.
bool formatWorldFile(const double (&values)[WORLD_FILE_LINES], std::string& text);

} // namespace Quorvel
