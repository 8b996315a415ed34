#pragma once
// How the export engine reads its plug-ins' registered file types: matching an extension
// against an "ext" value, building the Save-As filter from "desc" and "ext" values, and fitting
// the chosen name to the chosen file type.
#include <cstddef>
#include <string>

namespace Quorvel {

constexpr size_t EXPORT_EXT_BUFFER = 256;
constexpr size_t EXPORT_FILTER_BUFFER = 4096;
constexpr size_t EXPORT_NAME_BUFFER = 260;

// The text after the last '.' of the path's file name; empty when the name has none. A '.' in
// a directory name is no extension.
std::string pathExtension(const char* path);

// True when the registered "ext" value serves `extension`: an empty extension takes any plug-in;
// otherwise the value must contain it, compared without regard to case (so that the names the
// Save-As dialog accepts, "photo.JPG" among them, are the names an export accepts).
bool extensionMatches(const char* registeredExt, const char* extension);

// The Save-As filter under construction: pairs of NUL-terminated description and pattern
// ("*." and the extension) in a buffer of fixed size that always ends in two NULs. An entry
// that does not fit whole is left out.
class ExportFilter {
public:
    ExportFilter();
    // False when the entry did not fit (the filter is then unchanged).
    bool add(const char* description, const char* extension);
    const char* text() const { return buffer_; }
    size_t entries() const { return entries_; }

private:
    char buffer_[EXPORT_FILTER_BUFFER];
    size_t used_ = 0;
    size_t entries_ = 0;
};

// The pattern's extension of the filter's entry `index` (1-based), dot included (".jpg");
// empty when there is no such entry.
std::string chosenExtension(const char* filter, unsigned index);

// `name` with `extension` appended unless its file name already ends in it (any case); false
// when the result would not fit a buffer of `capacity` bytes with its NUL.
bool fitNameToExtension(std::string& name, const std::string& extension, size_t capacity);

} // namespace Quorvel
