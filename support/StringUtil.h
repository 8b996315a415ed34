#pragma once
// Small text functions of the URL code.
#include <string>

namespace Quorvel {

// The text before the last `separator`, its pieces joined with '/'; empty when there is none.
std::string directoryPart(const std::string& text, char separator);
// Every '\' becomes '/'.
void slashesToForward(std::string& text);
std::string intToString(int value);
// Lower-cased through the runtime library; null gives the empty text.
std::string toLowerString(const char* text);
// 0 when equal without regard to case; a null text compares as empty.
int compareIgnoreCase(const char* a, const char* b);
int compareIgnoreCase(const std::string& a, const std::string& b);

} // namespace Quorvel
