#pragma once
// Independent readers for the files the exporter writes: command-line tools and Python's PIL.
// Tests that use them skip when the tool is not installed.
#include <string>
#include <vector>

namespace QVTest {

// True when `program` is an executable found on PATH (or an absolute path that is one).
bool toolAvailable(const std::string& program);

// Runs `command` through the shell; its standard output goes to `output`. Returns the exit
// status, or -1 when the command could not be run.
int runCommand(const std::string& command, std::string& output);

// Quotes a text for the shell.
std::string shellQuote(const std::string& text);

// The system Python that has PIL, or an empty text when there is none.
const std::string& pythonWithPil();

// An image as PIL decodes it: mode ("RGB", "L", "CMYK"), size and the raw pixel bytes.
struct DecodedImage {
    std::string mode;
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;
};

// False when PIL is missing or cannot read the file.
bool decodeWithPil(const std::string& path, DecodedImage& image);

} // namespace QVTest
