/*
 * Runs outside programs for tests. It finds executables on PATH, runs shell commands and collects
 * their standard output, and quotes arguments for the shell. decodeWithPil uses the interpreter
 * that pythonWithPil probed for once, builds a quoted command line and parses the two lines the
 * script prints.
 */
#include "tests/common/ExternalTool.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace QVTest {

bool toolAvailable(const std::string& program)
{
    // A name with a slash is checked as given, without a PATH search.
    if (program.find('/') != std::string::npos)
        return access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    // With PATH unset, only /usr/bin and /bin are searched; empty entries are skipped below.
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

int runCommand(const std::string& command, std::string& output)
{
    output.clear();
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        output.append(chunk, n);
    // A command killed by a signal also gives -1, and output keeps what was read before it ended.
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string shellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        // Each quote closes the quoted run, adds an escaped quote and reopens it, so it's becomes
        // 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

const std::string& pythonWithPil()
{
    // The probe runs only on the first call; later calls return the same text.
    static const std::string python = [] {
        // The distribution's Python carries python3-pil; a Python earlier on PATH may not.
        for (std::string candidate : {"/usr/bin/python3", "python3"}) {
            std::string out;
            if (toolAvailable(candidate) && runCommand(candidate + " -c 'import PIL' 2>/dev/null", out) == 0)
                return candidate;
        }
        return std::string();
    }();
    return python;
}

bool decodeWithPil(const std::string& path, DecodedImage& image)
{
    if (pythonWithPil().empty())
        return false;
    const char* script = "import sys\n"
                         "from PIL import Image\n"
                         "im = Image.open(sys.argv[1])\n"
                         "im.load()\n"
                         "print(im.mode, im.size[0], im.size[1])\n"
                         "print(im.tobytes().hex())\n";
    std::string out;
    // Script and path each go in as one quoted argument. PIL errors are discarded, so a failure
    // shows only as a non-zero status.
    if (runCommand(pythonWithPil() + " -c " + shellQuote(script) + " " + shellQuote(path) + " 2>/dev/null", out) != 0)
        return false;
    std::istringstream lines(out);
    std::string hex;
    if (!(lines >> image.mode >> image.width >> image.height))
        return false;
    lines >> hex;
    image.pixels.clear();
    // Two hex digits make one byte: "ff00" gives 255 then 0. An odd last digit is dropped.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        image.pixels.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return true;
}

} // namespace QVTest
