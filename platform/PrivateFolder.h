#pragma once
// A folder for one user's files on a machine that other users share. Nothing in it may be
// planted, swapped or read by anyone else, so every level is checked as it is opened, each
// through the one opened before it, and a level made here is made 0700. A folder that fails a
// check is refused, never repaired: the caller then goes without it.
#include <string>
#include <vector>

#include <sys/types.h>

// Opens root/levels[0]/levels[1]/... and gives the innermost folder's path, empty when a level
// is refused or cannot be made. The root, made when missing (its parent must exist), is taken
// when it is a folder owned by `owner` that group and others cannot write to; a link to it is
// followed, as the user may keep it elsewhere. Each level below is taken only when it is a
// folder itself, not a link, owned by `owner` and closed to group and others. Each level is one
// plain name.
std::string privateFolderPath(const std::string& root, const std::vector<std::string>& levels, uid_t owner);

// The same for the user the process runs as.
std::string privateFolderPath(const std::string& root, const std::vector<std::string>& levels);
