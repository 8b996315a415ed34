#pragma once
#include <cstdint>

namespace Quorvel {

class QVStream;

// One coded piece (one bit plane of one band of one code block) in memory, and its packet form:
// a flag byte, then with flag 0x80 its length (variable-length number) and a 16-bit slope, then,
// when either flag is set, an auxiliary value of auxWidth bytes (1, 2 or 4; packets of
// containers have none), then with flag 0x40 its bytes.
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
    // fit 32 bits, or a length packet that disagrees with the bytes the entry holds), 2010 (a
    // variable-length number longer than 8 bytes) or the stream's status. A packet that fails
    // leaves the entry as it was.
    int read(QVStream& stream, bool& lengthPresent, bool& dataPresent, int auxWidth = 0);
    // 0, 2002 (short write) or the stream's status.
    int write(QVStream& stream, bool writeLength, bool writeData, int auxWidth = 0) const;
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
    int32_t aux = 0;
    uint8_t flags = 0;
};

// Bytes of an auxiliary field of the given width: 1, 2 or 4, any other width has none.
constexpr unsigned auxFieldBytes(int auxWidth)
{
    return (auxWidth == 1 || auxWidth == 2 || auxWidth == 4) ? unsigned(auxWidth) : 0u;
}

// Variable-length numbers: the first byte holds flagBits (0, 1 or 2) flag bits at its top, then
// the continuation bit, then the value's lowest 7 - flagBits bits; each further byte holds a
// continuation bit (bit 7) and the next 7 bits. At most 8 bytes. Block packets use no flag bits.
constexpr int kMaxVarLengthBytes = 8;
// flags holds the flag bits in place (for example 0x80). The byte count, or 0 when the value
// does not fit in 56 - flagBits bits.
int encodeVarLength(uint8_t (&bytes)[8], uint64_t value, int flagBits = 0, uint8_t flags = 0);
// 2010 when the value does not fit.
int writeVarLength(QVStream& stream, uint64_t value, int flagBits = 0, uint8_t flags = 0);
// 2010 when the eighth byte still has its continuation bit. A byte that cannot be read returns
// the stream's status, or, when it has none, ends the number (cutShort, when given, is then set).
int readVarLength(QVStream& stream, uint64_t& value, int flagBits = 0, uint8_t* flags = nullptr,
                  bool* cutShort = nullptr);

} // namespace Quorvel
