/*
 * Resolves per-user folders from XDG variables. When a variable is not usable it falls back to
 * HOME, then to the password database entry.
 */
#include "platform/UserFolders.h"

#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

namespace {

std::string userFolder(const char* variable, const char* belowHome)
{
    const char* set = std::getenv(variable);
    // A relative value is ignored, as if it were unset.
    if (set && set[0] == '/')
        return set;
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const struct passwd* pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    if (!home || !*home)
        return std::string();
    return std::string(home) + belowHome;
}

} // namespace

std::string userDataFolder()
{
    return userFolder("XDG_DATA_HOME", "/.local/share");
}

std::string userCacheFolder()
{
    return userFolder("XDG_CACHE_HOME", "/.cache");
}
