/*
 * Encodes and decodes fixed-width numbers and length-prefixed texts on standard streams. Bytes are
 * swapped whenever the requested order differs from the host's. Objects write and read themselves
 * through the BinaryWritable and BinaryReadable interfaces. Every stream failure becomes a
 * QVUtilException with QV_STS_METADATA_IO.
 */
#include "support/BinaryForm.h"

#include "support/QVUtilException.h"
#include "support/StatusMessage.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <istream>
#include <ostream>

namespace Quorvel {

namespace {

// Lengths read from a stream are not trusted: texts are read in pieces that start at this size
// and then follow what has arrived, so the buffer never outgrows twice the bytes the stream
// really delivered (or this first piece).
constexpr uint32_t FIRST_READ_PIECE = 4096;

bool wantsSwap(int byteOrder)
{
    // Example: on a little-endian host BYTE_ORDER_LITTLE needs no swap, while BYTE_ORDER_BIG, or
    // any other value, reverses the bytes.
    const bool little = byteOrder == BYTE_ORDER_LITTLE;
    return little != (std::endian::native == std::endian::little);
}

void checkStream(const std::ios& stream)
{
    if (stream.fail() || stream.bad())
        throw QVUtilException(QV_STS_METADATA_IO);
}

template <typename T> void writeOrdered(std::ostream& stream, T value, int byteOrder)
{
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    // The swap works on a byte copy of the value, so T may be a floating type as well.
    if (wantsSwap(byteOrder))
        std::reverse(bytes, bytes + sizeof(T));
    stream.write(reinterpret_cast<const char*>(bytes), sizeof(T));
    checkStream(stream);
}

template <typename T> void readOrdered(std::istream& stream, T& out, int byteOrder)
{
    unsigned char bytes[sizeof(T)];
    stream.read(reinterpret_cast<char*>(bytes), sizeof(T));
    // The stream is checked before swapping, so a short read throws instead of leaving partly
    // filled bytes in out.
    checkStream(stream);
    if (wantsSwap(byteOrder))
        std::reverse(bytes, bytes + sizeof(T));
    std::memcpy(&out, bytes, sizeof(T));
}

} // namespace

void writeUInt8(std::ostream& stream, uint8_t value, int byteOrder) { writeOrdered(stream, value, byteOrder); }
void writeUInt16(std::ostream& stream, uint16_t value, int byteOrder) { writeOrdered(stream, value, byteOrder); }
void writeUInt32(std::ostream& stream, uint32_t value, int byteOrder) { writeOrdered(stream, value, byteOrder); }
void writeFloat64(std::ostream& stream, double value, int byteOrder) { writeOrdered(stream, value, byteOrder); }

void readUInt8(std::istream& stream, uint8_t& out, int byteOrder) { readOrdered(stream, out, byteOrder); }
void readUInt16(std::istream& stream, uint16_t& out, int byteOrder) { readOrdered(stream, out, byteOrder); }
void readUInt32(std::istream& stream, uint32_t& out, int byteOrder) { readOrdered(stream, out, byteOrder); }
void readFloat32(std::istream& stream, float& out, int byteOrder) { readOrdered(stream, out, byteOrder); }
void readFloat64(std::istream& stream, double& out, int byteOrder) { readOrdered(stream, out, byteOrder); }

uint32_t readLength32(std::istream& stream, const char* description, int byteOrder)
{
    unsigned char bytes[4];
    stream.read(reinterpret_cast<char*>(bytes), 4);
    if (stream.fail() || stream.bad()) {
        // A null or empty description gives only the exception, with no status message.
        if (description != nullptr && description[0] != '\0') {
            beginStatusMessage(QV_STS_METADATA_IO);
            addStatusString(description);
            endStatusMessage();
        }
        throw QVUtilException(QV_STS_METADATA_IO);
    }
    uint32_t length;
    std::memcpy(&length, bytes, 4);
    if (wantsSwap(byteOrder))
        swapBytes32(&length);
    return length;
}

void readCountedText(std::istream& stream, std::string& out)
{
    // The empty description suppresses the status message. The length is read big-endian whatever
    // order the surrounding record uses.
    uint32_t remaining = readLength32(stream, "", BYTE_ORDER_BIG);
    std::string buffer;
    try {
        while (remaining > 0) {
            // Each piece is at most the remaining count and at least 4096 bytes or the size
            // already read, so the buffer at most doubles per step. Example: a length of 10000
            // reads 4096, then 4096, then 1808.
            const uint32_t piece = static_cast<uint32_t>(
                std::min<uint64_t>(remaining, std::max<uint64_t>(FIRST_READ_PIECE, buffer.size())));
            const size_t at = buffer.size();
            buffer.resize(at + piece);
            stream.read(buffer.data() + at, piece);
            checkStream(stream);
            remaining -= piece;
        }
    } catch (const std::bad_alloc&) {
        throw QVUtilException(QV_STS_OUT_OF_MEMORY);
    }
    // This drops the terminator written by writeCountedText, and anything after an embedded NUL.
    const size_t nul = buffer.find('\0');
    if (nul != std::string::npos)
        buffer.resize(nul);
    out = std::move(buffer);
}

void writeCountedText(std::ostream& stream, const char* text, size_t length)
{
    // The stored count is length + 1, which must fit in 32 bits. Example: "abc" is written as 00
    // 00 00 04, then a, b, c and a zero byte.
    if (length >= UINT32_MAX)
        throw QVUtilException(QV_STS_METADATA_IO);
    writeUInt32(stream, static_cast<uint32_t>(length + 1), BYTE_ORDER_BIG);
    stream.write(text, static_cast<std::streamsize>(length));
    stream.put('\0');
    checkStream(stream);
}

void swapBytes32(void* word)
{
    auto* bytes = static_cast<unsigned char*>(word);
    std::swap(bytes[0], bytes[3]);
    std::swap(bytes[1], bytes[2]);
}

void writeObject(std::ostream& stream, const BinaryWritable& object, int byteOrder)
{
    object.write(stream, byteOrder);
}

void readObject(std::istream& stream, BinaryReadable& object, int byteOrder)
{
    object.read(stream, byteOrder);
}

} // namespace Quorvel
