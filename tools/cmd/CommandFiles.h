/*
 * Both helpers return false after printing one line to stderr and leave the exit status to the
 * caller. The reader replaces the vector's contents with the whole file. The writer checks the
 * stream once, after writing all the bytes.
 */
#pragma once
// Whole-file input and output of the test-only commands, each failure reported on one line naming the command.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline bool readWholeFile(const char* command, const std::string& path, std::vector<uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot open %s\n", command, path.c_str());
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

inline bool writeWholeFile(const char* command, const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // The check comes after the write, so a file that would not open and a write that failed give
    // the same message. An empty vector writes nothing and succeeds if the file opened.
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", command, path.c_str());
        return false;
    }
    return true;
}
