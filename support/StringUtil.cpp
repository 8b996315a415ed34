/*
 * Small text helpers over std::string and C strings; a null C string is treated as the empty text.
 */
#include "support/StringUtil.h"

#include <cctype>
#include <strings.h>

namespace Quorvel {

std::string directoryPart(const std::string& text, char separator)
{
    // Example: "a\b\c.txt" with '\\' finds the last separator at index 3, keeps "a\b" and gives
    // "a/b"; text with no separator gives the empty text.
    const size_t last = text.rfind(separator);
    if (last == std::string::npos)
        return {};
    std::string result = text.substr(0, last);
    for (char& c : result)
        if (c == separator)
            c = '/';
    return result;
}

void slashesToForward(std::string& text)
{
    for (char& c : text)
        if (c == '\\')
            c = '/';
}

std::string intToString(int value)
{
    return std::to_string(value);
}

std::string toLowerString(const char* text)
{
    std::string result = text ? text : "";
    // The cast to unsigned char keeps bytes above 0x7F from reaching tolower as negative values.
    for (char& c : result)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

int compareIgnoreCase(const char* a, const char* b)
{
    // strcasecmp comes from POSIX strings.h; nulls are swapped for the empty text before the call.
    return ::strcasecmp(a ? a : "", b ? b : "");
}

int compareIgnoreCase(const std::string& a, const std::string& b)
{
    return ::strcasecmp(a.c_str(), b.c_str());
}

} // namespace Quorvel
