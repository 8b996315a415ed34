#pragma once
// The fields of the Quiblet message list on a stream: big-endian numbers, texts (32-bit length
// counting the NUL, the characters, the NUL) and metadata records. Every function returns true
// when the stream moved the whole value. Counts read from a stream are outside input: the
// readers allocate as the data arrive, never by a count alone.
#include "support/MetadataRecord.h"
#include "support/QVStream.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Quorvel {

bool writeU8(QVStream& stream, uint8_t value);
bool writeU16(QVStream& stream, uint16_t value);
bool writeI32(QVStream& stream, int32_t value);
bool writeU32(QVStream& stream, uint32_t value);
bool writeF32(QVStream& stream, float value);
bool writeU64(QVStream& stream, uint64_t value);
bool writeU64(QVStream& stream, double value);
bool writeU32Pair(QVStream& stream, uint32_t first, uint32_t second);
bool writeBytes(QVStream& stream, const uint8_t* bytes, size_t count);
bool writeU16s(QVStream& stream, const uint16_t* values, size_t count);
bool writeU32s(QVStream& stream, const uint32_t* values, size_t count);
bool writeU32Pairs(QVStream& stream, const std::pair<uint32_t, uint32_t>* pairs, size_t count);
// The length (characters + 1), the characters and the NUL.
bool writeText(QVStream& stream, const std::string& text);

bool readU8(QVStream& stream, uint8_t& value);
bool readBool(QVStream& stream, bool& value);
bool readU16(QVStream& stream, uint16_t& value);
bool readU32(QVStream& stream, uint32_t& value);
bool readF32(QVStream& stream, float& value);
bool readF32(QVStream& stream, uint32_t& value);
bool readU64(QVStream& stream, uint64_t& value);
bool readU64(QVStream& stream, double& value);
bool readU32Pair(QVStream& stream, uint32_t& first, uint32_t& second);
bool readBytes(QVStream& stream, uint8_t* bytes, size_t count);
bool readU16s(QVStream& stream, uint16_t* values, size_t count);
bool readU32s(QVStream& stream, uint32_t* values, size_t count);
bool readU32Pairs(QVStream& stream, std::pair<uint32_t, uint32_t>* pairs, size_t count);
// A 32-bit count n, then n values; false when fewer than n come.
bool readU32Vector(QVStream& stream, std::vector<uint32_t>& values);
// count bytes appended to bytes as they come; false when fewer come.
bool readByteVector(QVStream& stream, std::vector<uint8_t>& bytes, uint32_t count);
bool readLength(QVStream& stream, uint32_t& length);
// length - 1 characters, then one byte (the NUL, not looked at); a length of 0 fails.
bool readText(QVStream& stream, std::string& text);

bool writeMetadataValue(QVStream& stream, const MetadataValue& value);
bool readMetadataValue(QVStream& stream, MetadataValue& value);
// Throws QVUtilException 6001 for a negative declared size.
bool writeMetadataRecord(QVStream& stream, const MetadataRecord& record);
// False for a short read, an unlisted value type, a record that cannot be built, or rows that do
// not match the record's declared shape.
bool readMetadataRecord(QVStream& stream, MetadataRecord& record);
bool readMetadataRowValues(QVStream& stream, MetadataRecord::Row& row);
bool readMetadataRows(QVStream& stream, std::vector<MetadataRecord::Row>& rows);
bool readMetadataRecords(QVStream& stream, std::vector<MetadataRecord>& records, uint32_t count);

} // namespace Quorvel
