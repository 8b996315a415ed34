#pragma once
// What host tests do with an in-process server file: run the platform's registration command
// on it, and compare the path the registry holds.
#include <string>

namespace QVTest {

// The path with symbolic links resolved; empty when it does not exist.
std::string realPath(const char* path);

// Runs `regsvr arguments` quietly; its exit status, or -1 when it did not exit.
int runRegsvr(const char* regsvr, const std::string& arguments);

} // namespace QVTest
