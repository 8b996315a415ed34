#pragma once
// The container's file header: the magic "ondr" and four version bytes.
#include "support/QVStream.h"

#include <cstdint>

namespace Quorvel {

class DBVersion {
public:
    static constexpr uint8_t MAGIC[4] = {'o', 'n', 'd', 'r'};
    static constexpr uint32_t HEADER_SIZE = 8;

    constexpr DBVersion() : DBVersion(3, 0, 26, 113) {}
    constexpr DBVersion(uint8_t first, uint8_t second, uint8_t third, uint8_t fourth) : bytes_{first, second, third, fourth} {}
    DBVersion(const DBVersion&) = default;
    DBVersion& operator=(const DBVersion&) = default;

    bool operator==(const DBVersion& other) const;
    // Exactly 3.0.26.113.
    bool isCurrent() const;

    // Reads the 8-byte header at the stream's position: 2001 short, 2006 bad magic or a version
    // the current one cannot read (the version read is kept even then).
    int readHeader(QVStream* stream);
    // 2002 on a short write.
    int writeHeader(QVStream* stream) const;

    uint8_t byte(int i) const { return bytes_[i]; }

private:
    uint8_t bytes_[4];
};

// The version against which files are judged: 3.0.26.113.
extern const DBVersion currentDBVersion;

// Equal versions, or equal second and third bytes with the file's fourth byte not above the
// current one (compared as signed bytes).
bool isVersionCompatible(const DBVersion& current, const DBVersion& file);

} // namespace Quorvel
