#pragma once
// Where the Quiblet decoder keeps a message-list document between sessions: a file named after
// the document's item under <user's cache folder>/Quorvel/quiblets/<host>/<category>/. The parts
// come from the document's URL, which the host's peer chose, so each becomes one plain folder
// or file name: it can never climb out of the cache folder or into another one.
#include "support/QVFileSpec.h"

#include <string>

namespace Quorvel {

// A name for one level of the cache: separators become '-', "", "." and ".." are prefixed
// with '_', and a name over 128 bytes is cut and ends in a digest of the whole, so it stays
// distinct.
std::string cacheComponent(const std::string& text);

// The cache file's folders below the root and its name, from the document URL; false when the
// URL names no item ("img", else "item"). The item's separators become '-' and ".qlt" follows.
bool cacheLocation(const char* documentName, std::string& host, std::string& category, std::string& fileName);

// Opens the folders <root>/Quorvel/quiblets/<host>/<category>, each made private to the user
// when missing and refused when it is not the user's alone, and gives the file's path; empty
// when the URL names no item or a folder is refused or cannot be made.
QVFileSpec makeCachePath(const char* documentName, const char* root);

// The cache path under the user's own folder for cached files; empty when there is none.
QVFileSpec quibletCachePath(const char* documentName);

} // namespace Quorvel
