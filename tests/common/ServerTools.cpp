/*
 * Resolves real paths through realpath, freeing the buffer it allocates. Runs the registration
 * command through the shell with all output discarded, and maps the wait status to an exit code or
 * -1.
 */
#include "tests/common/ServerTools.h"

#include <cstdlib>

#include <sys/wait.h>

namespace QVTest {

std::string realPath(const char* path)
{
    char* resolved = ::realpath(path, nullptr);
    std::string result = resolved ? resolved : "";
    std::free(resolved);
    return result;
}

int runRegsvr(const char* regsvr, const std::string& arguments)
{
    std::string command = regsvr;
    command += ' ';
    command += arguments;
    command += " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace QVTest
