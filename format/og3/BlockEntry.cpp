/*
 * Holds one coded piece's bytes, with flags saying whether its length and bytes are known and
 * whether the entry must free them, and moves it to and from its packet form. read parses every
 * field of a packet into locals before committing anything, then ORs the packet's flags into the
 * entry's, so a length packet and a later data packet can fill one entry. write emits the same
 * fields in the same order. Variable-length numbers go out through encodeVarLength and come in
 * through readVarLength. kOwnsData decides whether the destructor, clear, releaseData and
 * adoptData free the buffer.
 */
#include "format/og3/BlockEntry.h"

#include "format/container/ContainerStatus.h"
#include "support/QVBigEndian.h"
#include "support/QVStream.h"

#include <cstring>
#include <memory>
#include <vector>

namespace Quorvel {

namespace {

// Pieces are read in chunks of this size, so that a forged length costs no more memory than
// the stream really holds.
constexpr uint32_t kReadChunk = 1u << 16;

// size bytes of the stream into a new buffer; 2001 when the stream ends first.
int readPayload(QVStream& stream, uint32_t size, std::unique_ptr<uint8_t[]>& out)
{
    // A piece no larger than one chunk is read straight into a buffer of exactly its size.
    if (size <= kReadChunk) {
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
        if (stream.read(bytes.get(), size) != size)
            return DB_STS_READ;
        out = std::move(bytes);
        return 0;
    }
    // Larger pieces grow the vector one chunk per read, so a short read stops the growth at what
    // the stream really delivered. The bytes are then copied into a new[] buffer because the entry
    // frees its data with delete[].
    std::vector<uint8_t> gathered;
    uint32_t done = 0;
    while (done < size) {
        const uint32_t chunk = (size - done < kReadChunk) ? size - done : kReadChunk;
        gathered.resize(size_t(done) + chunk);
        if (stream.read(gathered.data() + done, chunk) != chunk)
            return DB_STS_READ;
        done += chunk;
    }
    out.reset(new uint8_t[size]);
    std::memcpy(out.get(), gathered.data(), size);
    return 0;
}

} // namespace

BlockEntry::~BlockEntry()
{
    if (flags & kOwnsData)
        delete[] data;
}

uint8_t* BlockEntry::releaseData()
{
    // Without kDataPresent nothing happens, and the pointer is not even cleared. Flags never
    // change here, so kOwnsData survives.
    if (!(flags & kDataPresent) || data == nullptr)
        return nullptr;
    // An owned buffer is freed and null is returned; a borrowed one is handed back for the caller
    // to keep using.
    uint8_t* notOwned = (flags & kOwnsData) ? nullptr : data;
    if (flags & kOwnsData)
        delete[] data;
    data = nullptr;
    return notOwned;
}

void BlockEntry::clear()
{
    if ((flags & kOwnsData) && data)
        delete[] data;
    data = nullptr;
    // Size, slope, aux and the kOwnsData and kRawSegment bits stay as they were.
    flags &= static_cast<uint8_t>(~(kDataPresent | kLengthKnown));
}

void BlockEntry::copyFrom(const BlockEntry& other)
{
    if (this == &other)
        return;
    clear();
    data = nullptr;
    if (other.data != nullptr) {
        // At least one byte is allocated, so a zero-length piece whose source pointer is set still
        // gets a non-null pointer of its own.
        data = new uint8_t[other.size ? other.size : 1];
        if (other.size)
            std::memcpy(data, other.data, other.size);
    }
    size = other.size;
    slope = other.slope;
    aux = other.aux;
    // The copy always owns its buffer, even when the source only borrowed.
    flags = static_cast<uint8_t>(other.flags | kOwnsData);
}

void BlockEntry::adoptData(uint8_t* bytes, uint32_t length)
{
    if ((flags & kOwnsData) && data)
        delete[] data;
    data = bytes;
    size = length;
    // Only the data and ownership bits are set; kLengthKnown and slope keep their earlier state.
    flags |= kDataPresent | kOwnsData;
}

int encodeVarLength(uint8_t (&bytes)[8], uint64_t value, int flagBits, uint8_t flags)
{
    // The first byte carries 7 - flagBits value bits and up to seven more bytes carry 7 each, 56 -
    // flagBits bits in all. flagBits outside 0..2 is refused too.
    if (flagBits < 0 || flagBits > 2 || (value >> (8 * 7 - flagBits)) != 0)
        return 0;
    const int lowBits = 7 - flagBits;
    int count = 0;
    // The mask keeps only the flag bits above the continuation bit; for flagBits 1 that is bit 7
    // alone.
    uint8_t byte = static_cast<uint8_t>((flags & ~((1u << (lowBits + 1)) - 1)) | (value & ((1u << lowBits) - 1)));
    value >>= lowBits;
    uint8_t continuation = static_cast<uint8_t>(1u << lowBits);
    // For flagBits 0 and value 300: the first byte takes 300 & 0x7F = 0x2C and value becomes 2, so
    // that byte gains 0x80 and is 0xAC. The second byte is 0x02 with no continuation, and 2 is
    // returned.
    for (;;) {
        if (value)
            byte |= continuation;
        bytes[count++] = byte;
        if (!value)
            return count;
        byte = value & 0x7F;
        value >>= 7;
        continuation = 0x80;
    }
}

int writeVarLength(QVStream& stream, uint64_t value, int flagBits, uint8_t flags)
{
    uint8_t bytes[kMaxVarLengthBytes];
    const int count = encodeVarLength(bytes, value, flagBits, flags);
    if (count == 0)
        return DB_STS_NO_TYPE;
    for (int i = 0; i < count; ++i) {
        if (stream.write(&bytes[i], 1) != 1) {
            const int status = stream.getLastError();
            // A failed write reports the stream's own status, or DB_STS_WRITE when the stream has
            // none.
            return status ? status : DB_STS_WRITE;
        }
    }
    return 0;
}

int readVarLength(QVStream& stream, uint64_t& value, int flagBits, uint8_t* flags, bool* cutShort)
{
    value = 0;
    if (cutShort)
        *cutShort = false;
    int shift = 0;
    for (int i = 0; i < kMaxVarLengthBytes; ++i) {
        uint8_t byte = 0;
        if (stream.read(&byte, 1) != 1) {
            const int status = stream.getLastError();
            // A missing byte with no stream error ends the number. The value keeps the bits read
            // so far (0 when the very first byte is absent), and the status is 0.
            if (status == 0 && cutShort)
                *cutShort = true;
            return status;   // 0: the number simply ends here
        }
        const int lowBits = i == 0 ? 7 - flagBits : 7;
        if (i == 0 && flags)
            *flags = static_cast<uint8_t>(byte & ~((1u << (lowBits + 1)) - 1));
        value |= uint64_t(byte & ((1u << lowBits) - 1)) << shift;
        shift += lowBits;
        // The continuation bit sits just above the value bits: 0x80 in later bytes, 1 << (7 -
        // flagBits) in the first. Reading 0xAC 0x02 gives 0x2C, then adds 2 << 7, so 300.
        if (!(byte & (1u << lowBits)))
            return 0;
    }
    // Eight bytes that all carry continuation bits: the number is refused.
    return DB_STS_NO_TYPE;
}

int BlockEntry::write(QVStream& stream, bool writeLength, bool writeData, int auxWidth) const
{
    // kOwnsData describes only this process's memory and is never sent; the parts the caller
    // leaves out are masked from the byte.
    uint8_t flagByte = flags & static_cast<uint8_t>(~kOwnsData);
    if (!writeData)
        flagByte &= static_cast<uint8_t>(~kDataPresent);
    if (!writeLength)
        flagByte &= static_cast<uint8_t>(~kLengthKnown);
    // An entry with neither a length nor bytes writes a lone zero byte.
    if (!(flags & (kDataPresent | kLengthKnown)))
        flagByte = 0;
    if (stream.write(&flagByte, 1) != 1)
        return DB_STS_WRITE;
    if (!(flags & (kDataPresent | kLengthKnown)))
        return 0;
    // A data packet without a length leaves the reader to take the byte count from the size it
    // already holds, so the length packet has to reach it first.
    if (writeLength && (flags & kLengthKnown)) {
        if (const int status = writeVarLength(stream, size))
            return status;
        const uint8_t slopeBytes[2] = {uint8_t(slope >> 8), uint8_t(slope)};
        if (stream.write(slopeBytes, 2) != 2)
            return DB_STS_WRITE;
    }
    // The auxiliary field follows whenever the byte sent marks a length or bytes, matching what
    // read() expects.
    if (flagByte & (kDataPresent | kLengthKnown)) {
        const unsigned width = auxFieldBytes(auxWidth);
        if (!writeBE(&stream, uint32_t(aux), width))
            return DB_STS_WRITE;
    }
    if (writeData && (flags & kDataPresent) && size != 0 && data != nullptr) {
        if (stream.write(data, size) != size)
            return DB_STS_WRITE;
    }
    return 0;
}

int BlockEntry::read(QVStream& stream, bool& lengthPresent, bool& dataPresent, int auxWidth)
{
    uint8_t flagByte = 0;
    if (stream.read(&flagByte, 1) != 1)
        return DB_STS_READ;
    // lengthPresent and dataPresent report what the entry holds after this packet, not only what
    // the packet brought.
    const uint8_t combined = flags | flagByte;
    lengthPresent = (combined & kLengthKnown) != 0;
    dataPresent = (combined & kDataPresent) != 0;
    if (!lengthPresent && !dataPresent) {
        flags = combined;
        return 0;
    }
    // The whole packet is read before the entry changes: one cut short or refused leaves the
    // entry as it was, never flagged as holding bytes it does not have.
    uint32_t newSize = size;
    uint16_t newSlope = slope;
    // Only the packet's own flag makes a length follow; a length known from an earlier packet is
    // otherwise kept.
    if (flagByte & kLengthKnown) {
        uint64_t length = 0;
        if (const int status = readVarLength(stream, length))
            return status;
        if (length > UINT32_MAX)
            return DB_STS_MALFORMED;
        newSize = static_cast<uint32_t>(length);
        uint8_t slopeBytes[2];
        if (stream.read(slopeBytes, 2) != 2)
            return DB_STS_READ;
        newSlope = static_cast<uint16_t>((slopeBytes[0] << 8) | slopeBytes[1]);
        // Bytes held from an earlier packet must stay exactly as long as the entry says.
        if (!(flagByte & kDataPresent) && (flags & kDataPresent) && newSize != size)
            return DB_STS_MALFORMED;
    }
    int32_t newAux = aux;
    if (const unsigned width = auxFieldBytes(auxWidth); width && (flagByte & (kDataPresent | kLengthKnown))) {
        uint64_t value = 0;
        if (!readBE(&stream, value, width))
            return DB_STS_READ;
        // Sign-extended from its width.
        const unsigned shift = 64 - 8 * width;
        // For width 2 and 0xFFFE, shifting left by 48 and back arithmetically gives -2.
        newAux = static_cast<int32_t>(static_cast<int64_t>(value << shift) >> shift);
    }
    std::unique_ptr<uint8_t[]> bytes;
    // A data packet of length 0 reads nothing and leaves bytes null, so the entry ends with
    // kDataPresent set and a null pointer.
    if ((flagByte & kDataPresent) && newSize != 0) {
        if (const int status = readPayload(stream, newSize, bytes))
            return status;
    }
    if (flagByte & kDataPresent) {
        // Only now, with every field read, is the old buffer freed and the new one taken as owned.
        releaseData();
        data = bytes.release();
        flags = static_cast<uint8_t>(flags | kOwnsData);
    }
    size = newSize;
    slope = newSlope;
    aux = newAux;
    flags = static_cast<uint8_t>(flags | flagByte);
    return 0;
}

} // namespace Quorvel
