#pragma once
// What the fuzz targets share. A target defines LLVMFuzzerTestOneInput and names its seeds with
// QV_FUZZ_SEEDS: files the project's own test writers make, written into the folder given by
// $QV_FUZZ_SEEDS when the program starts with it set (the program then exits).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace QVFuzz {

class SeedFolder {
public:
    explicit SeedFolder(std::string path) : path_(std::move(path)) {}
    void add(const std::string& name, const std::vector<uint8_t>& bytes);

private:
    std::string path_;
};

using SeedWriter = void (*)(SeedFolder&);

// For parsers that take a path: writes the bytes into a file of this process's own, named with
// the suffix (one file per suffix, removed at exit), and returns its path; empty when the file
// cannot be written.
std::string writeScratchFile(const std::string& suffix, const uint8_t* data, size_t size);

struct SeedWriterRegistration {
    explicit SeedWriterRegistration(SeedWriter writer);
};

// Takes fixed-size values off the front of the input; zeros once it is used up.
class InputReader {
public:
    InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    template <typename T> T take()
    {
        T value{};
        const size_t n = size_ < sizeof(T) ? size_ : sizeof(T);
        if (n != 0)
            std::memcpy(&value, data_, n);
        data_ += n;
        size_ -= n;
        return value;
    }
    void skip(size_t n)
    {
        n = size_ < n ? size_ : n;
        data_ += n;
        size_ -= n;
    }
    const uint8_t* rest() const { return data_; }
    size_t restSize() const { return size_; }

private:
    const uint8_t* data_;
    size_t size_;
};

} // namespace QVFuzz

#define QV_FUZZ_SEEDS(function)                                                   \
    static void function(QVFuzz::SeedFolder&);                                    \
    static const QVFuzz::SeedWriterRegistration function##Registration(function); \
    static void function(QVFuzz::SeedFolder& seeds)
