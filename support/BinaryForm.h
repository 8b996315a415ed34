#pragma once
// The compact binary form in which metadata values and records write themselves to standard
// byte streams, and the fixed-width number readers and writers it is built from. Multi-byte
// numbers follow the byte order the caller asks for; lengths of texts are always big-endian.
#include <cstdint>
#include <iosfwd>
#include <string>

namespace Quorvel {

enum : int {
    BYTE_ORDER_BIG = 1,
    BYTE_ORDER_LITTLE = 2, // any other value counts as big-endian
};

class BinaryWritable {
public:
    virtual void write(std::ostream& stream, int byteOrder) const = 0;

protected:
    ~BinaryWritable() = default;
};

class BinaryReadable {
public:
    virtual void read(std::istream& stream, int byteOrder) = 0;

protected:
    ~BinaryReadable() = default;
};

// Writers and readers throw QVUtilException QV_STS_METADATA_IO when the stream fails.
void writeUInt8(std::ostream& stream, uint8_t value, int byteOrder);
void writeUInt16(std::ostream& stream, uint16_t value, int byteOrder);
void writeUInt32(std::ostream& stream, uint32_t value, int byteOrder);
void writeFloat64(std::ostream& stream, double value, int byteOrder);

void readUInt8(std::istream& stream, uint8_t& out, int byteOrder);
void readUInt16(std::istream& stream, uint16_t& out, int byteOrder);
void readUInt32(std::istream& stream, uint32_t& out, int byteOrder);
void readFloat32(std::istream& stream, float& out, int byteOrder);
void readFloat64(std::istream& stream, double& out, int byteOrder);

// Reads a 4-byte length. On failure a non-empty description is reported in a status message
// before the exception is thrown.
uint32_t readLength32(std::istream& stream, const char* description, int byteOrder);

// Reads a text stored as its length + 1 (big-endian) followed by that many bytes, and keeps it
// up to the first NUL. Memory grows with the bytes actually read, never with the stated length.
void readCountedText(std::istream& stream, std::string& out);
void writeCountedText(std::ostream& stream, const char* text, size_t length);

void swapBytes32(void* word);

void writeObject(std::ostream& stream, const BinaryWritable& object, int byteOrder);
void readObject(std::istream& stream, BinaryReadable& object, int byteOrder);

} // namespace Quorvel
