#pragma once
// The folders the desktop conventions give each user: absolute paths, empty when the user has
// no home folder.
#include <string>

// Files the user keeps: $XDG_DATA_HOME when it is absolute, else ~/.local/share.
std::string userDataFolder();

// Files kept for a while that may be dropped at any time, what the user's own temporary
// folder holds elsewhere: $XDG_CACHE_HOME when it is absolute, else ~/.cache.
std::string userCacheFolder();
