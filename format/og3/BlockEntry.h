#pragma once
#include <cstdint>

namespace Quorvel {

class QVStream;

// One coded piece (one bit plane of one band of one code block) in memory, and its packet form:
// a flag byte, then with flag 0x80 its length (variable-length number) and a 16-bit slope, then
// with flag 0x40 its bytes.
class BlockEntry {
public:
    enum : uint8_t {
        kLengthKnown = 0x80,   // size and slope are known
        kDataPresent = 0x40,
        kOwnsData = 0x04,
        kRawSegment = 0x02,    // the bits are stored as they are, not MQ-coded
    };

    BlockEntry() = default;
    ~BlockEntry();
    BlockEntry(const BlockEntry&) = delete;
    BlockEntry& operator=(const BlockEntry&) = delete;

    // Reads one packet and ORs its flags into the entry's, so that one entry can gather the
    // parts of a piece from several packets. 0, 2001 (short read), 2005 (a length that does not
    // fit 32 bits), 2010 (a variable-length number longer than 8 bytes) or the stream's status.
    int read(QVStream& stream, bool& lengthPresent, bool& dataPresent);
    // 0, 2002 (short write) or the stream's status.
    int write(QVStream& stream, bool writeLength, bool writeData) const;
    // Frees owned data and clears the pointer; returns the pointer when it was not owned.
    uint8_t* releaseData();
    // Frees owned data and clears flags 0x40 and 0x80.
    void clear();
    // Makes this entry an owning copy of another (new buffer; size, slope and flags copied).
    void copyFrom(const BlockEntry& other);
    // Takes data the caller allocated with new[], owned from now on.
    void adoptData(uint8_t* bytes, uint32_t length);

    bool hasData() const { return (flags & kDataPresent) != 0; }
    bool isPresent() const { return (flags & (kDataPresent | kLengthKnown)) != 0; }

    uint8_t* data = nullptr;
    uint32_t size = 0;
    uint16_t slope = 0;
    uint8_t flags = 0;
};

// Variable-length numbers of block packets: 7-bit groups, least significant first, bit 7 set
// when another byte follows, at most 8 bytes.
constexpr int kMaxVarLengthBytes = 8;
int writeVarLength(QVStream& stream, uint64_t value);
int readVarLength(QVStream& stream, uint64_t& value);

} // namespace Quorvel
