/*
 * Reads and writes the Quiblet wire fields on a QVStream: fixed-width big-endian integers and
 * floats through writeBE and readBE, byte runs split into pieces, length-prefixed NUL-terminated
 * texts, typed metadata values, and metadata records made of rows of values. The array, text and
 * record functions are built from the scalar ones, so each stops at the first field that fails and
 * returns false. Readers that take a count from the stream grow their output piece by piece as
 * data arrive. readMetadataRecord checks the received rows against the record's trailing shape
 * before it builds anything.
 */
#include "quiblet/message/MessagePrimitives.h"

#include "support/QVBigEndian.h"
#include "support/QVUtilException.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace Quorvel {

namespace {

// Pieces in which counted data are read, so that a forged count costs no more memory than the
// stream really holds.
constexpr uint32_t kReadPiece = 4096;

// Forwards to writeBE with a width in bytes, so every fixed-width writer below shares one form.
bool put(QVStream& stream, uint64_t value, unsigned width)
{
    return writeBE(&stream, value, width);
}

bool get(QVStream& stream, uint64_t& value, unsigned width)
{
    return readBE(&stream, value, width);
}

// Reads width bytes into a 64-bit word and narrows it to T; value is assigned even when the read
// fails, so callers must go by the return value.
template <class T> bool getAs(QVStream& stream, T& value, unsigned width)
{
    uint64_t v = 0;
    const bool ok = get(stream, v, width);
    value = static_cast<T>(v);
    return ok;
}

// A payload of the value's type, taken from its 8 bytes.
template <class T> T payloadAs(const MetadataValue& value)
{
    // memcpy avoids aliasing and alignment trouble of a pointer cast; only the first sizeof(T)
    // bytes of the payload are used.
    T out;
    std::memcpy(&out, value.payload(), sizeof out);
    return out;
}

} // namespace

bool writeU8(QVStream& stream, uint8_t value) { return put(stream, value, 1); }
bool writeU16(QVStream& stream, uint16_t value) { return put(stream, value, 2); }
// The signed value goes out as its 32-bit two's-complement pattern, e.g. -1 is sent as FF FF FF
// FF.
bool writeI32(QVStream& stream, int32_t value) { return put(stream, uint32_t(value), 4); }
bool writeU32(QVStream& stream, uint32_t value) { return put(stream, value, 4); }
bool writeF32(QVStream& stream, float value) { return put(stream, std::bit_cast<uint32_t>(value), 4); }
bool writeU64(QVStream& stream, uint64_t value) { return put(stream, value, 8); }
// The double overload shares the U64 name and sends the double's 64-bit pattern; readU64(double&)
// turns it back.
bool writeU64(QVStream& stream, double value) { return put(stream, std::bit_cast<uint64_t>(value), 8); }

bool writeU32Pair(QVStream& stream, uint32_t first, uint32_t second)
{
    return writeU32(stream, first) && writeU32(stream, second);
}

bool writeBytes(QVStream& stream, const uint8_t* bytes, size_t count)
{
    while (count > 0) {
        // The stream calls take a 32-bit count here, so a size_t count is split into pieces of at
        // most 2^30 bytes; a piece the stream takes only in part ends the loop with false.
        const uint32_t piece = uint32_t(std::min<size_t>(count, 1u << 30));
        if (stream.write(bytes, piece) != piece)
            return false;
        bytes += piece;
        count -= piece;
    }
    return true;
}

bool writeU16s(QVStream& stream, const uint16_t* values, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (!writeU16(stream, values[i]))
            return false;
    return true;
}

bool writeU32s(QVStream& stream, const uint32_t* values, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (!writeU32(stream, values[i]))
            return false;
    return true;
}

bool writeU32Pairs(QVStream& stream, const std::pair<uint32_t, uint32_t>* pairs, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (!writeU32Pair(stream, pairs[i].first, pairs[i].second))
            return false;
    return true;
}

bool writeText(QVStream& stream, const std::string& text)
{
    // The length counts the NUL and must fit in 32 bits, so a text of UINT32_MAX characters or
    // more is refused before anything is written. For "abc" the stream gets 00 00 00 04, then 61
    // 62 63 00.
    if (text.size() >= UINT32_MAX || !writeU32(stream, uint32_t(text.size() + 1)))
        return false;
    // c_str() supplies the terminating NUL, so size() + 1 bytes can be sent straight from the
    // string.
    return writeBytes(stream, reinterpret_cast<const uint8_t*>(text.c_str()), text.size() + 1);
}

bool readU8(QVStream& stream, uint8_t& value) { return getAs(stream, value, 1); }

bool readBool(QVStream& stream, bool& value)
{
    uint8_t byte = 0;
    const bool ok = readU8(stream, byte);
    // Any nonzero byte counts as true; after a failed read the byte stays 0, so value becomes
    // false.
    value = byte != 0;
    return ok;
}

bool readU16(QVStream& stream, uint16_t& value) { return getAs(stream, value, 2); }
bool readU32(QVStream& stream, uint32_t& value) { return getAs(stream, value, 4); }
// This overload returns the raw 32 bits of a float unconverted; the float& overload below turns
// them into a float.
bool readF32(QVStream& stream, uint32_t& value) { return getAs(stream, value, 4); }

bool readF32(QVStream& stream, float& value)
{
    uint32_t bits = 0;
    const bool ok = readU32(stream, bits);
    value = std::bit_cast<float>(bits);
    return ok;
}

bool readU64(QVStream& stream, uint64_t& value) { return get(stream, value, 8); }

bool readU64(QVStream& stream, double& value)
{
    uint64_t bits = 0;
    const bool ok = readU64(stream, bits);
    value = std::bit_cast<double>(bits);
    return ok;
}

bool readU32Pair(QVStream& stream, uint32_t& first, uint32_t& second)
{
    return readU32(stream, first) && readU32(stream, second);
}

bool readBytes(QVStream& stream, uint8_t* bytes, size_t count)
{
    while (count > 0) {
        // Same 2^30-byte pieces as writeBytes; on a short read the bytes of earlier pieces are
        // already stored.
        const uint32_t piece = uint32_t(std::min<size_t>(count, 1u << 30));
        if (stream.read(bytes, piece) != piece)
            return false;
        bytes += piece;
        count -= piece;
    }
    return true;
}

bool readU16s(QVStream& stream, uint16_t* values, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (!readU16(stream, values[i]))
            return false;
    return true;
}

bool readU32s(QVStream& stream, uint32_t* values, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (!readU32(stream, values[i]))
            return false;
    return true;
}

bool readU32Pairs(QVStream& stream, std::pair<uint32_t, uint32_t>* pairs, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (!readU32Pair(stream, pairs[i].first, pairs[i].second))
            return false;
    return true;
}

bool readLength(QVStream& stream, uint32_t& length) { return readU32(stream, length); }

bool readU32Vector(QVStream& stream, std::vector<uint32_t>& values)
{
    uint32_t count = 0;
    // Cleared first, so whatever values holds after the call came from this stream.
    values.clear();
    if (!readLength(stream, count))
        return false;
    // Growing by at most kReadPiece values a round means a forged count of 1,000,000 against a
    // stream holding 10 values allocates one piece of 4096 before readU32s fails.
    while (values.size() < count) {
        const size_t piece = std::min<size_t>(count - values.size(), kReadPiece);
        const size_t at = values.size();
        values.resize(at + piece);
        if (!readU32s(stream, values.data() + at, piece))
            return false;
    }
    return true;
}

bool readByteVector(QVStream& stream, std::vector<uint8_t>& bytes, uint32_t count)
{
    // Appends to what bytes already holds; the target is counted from its current size.
    const size_t target = bytes.size() + count;
    while (bytes.size() < target) {
        // Pieces of 65536 bytes: a count of 100000 is read as 65536, then 34464.
        const size_t piece = std::min<size_t>(target - bytes.size(), 1u << 16);
        const size_t at = bytes.size();
        bytes.resize(at + piece);
        if (!readBytes(stream, bytes.data() + at, piece)) {
            // The piece that failed is cut off again, so bytes keeps only its earlier contents and
            // the full pieces that came.
            bytes.resize(at);
            return false;
        }
    }
    return true;
}

bool readText(QVStream& stream, std::string& text)
{
    uint32_t length = 0;
    text.clear();
    // A length of 0 leaves no room for the NUL it must count, so it fails here rather than
    // wrapping length - 1.
    if (!readLength(stream, length) || length == 0)
        return false;
    std::vector<uint8_t> chars;
    // The characters go through readByteVector, so a forged length cannot allocate ahead of the
    // data.
    if (!readByteVector(stream, chars, length - 1))
        return false;
    uint8_t nul = 0;
    // The terminator byte is consumed so the next field starts in place.
    if (!readU8(stream, nul))
        return false;
    // For a length of 6 carrying the characters a b NUL c d, text ends as "ab" once cut below.
    text.assign(chars.begin(), chars.end());
    // A text stops at its first NUL, as its readers on the other side see it.
    text.resize(std::strlen(text.c_str()));
    return true;
}

bool writeMetadataValue(QVStream& stream, const MetadataValue& value)
{
    const int32_t type = value.type();
    // The type byte goes out before the payload even for an unlisted type, so a false return may
    // follow a byte already written.
    if (!writeU8(stream, uint8_t(type)))
        return false;
    // Signed and unsigned types of one width share their payload encoding; only the type byte
    // tells them apart.
    switch (type) {
    case METADATA_UINT8:
    case METADATA_SINT8: return writeU8(stream, payloadAs<uint8_t>(value));
    case METADATA_UINT16:
    case METADATA_SINT16: return writeU16(stream, payloadAs<uint16_t>(value));
    case METADATA_UINT32:
    case METADATA_SINT32: return writeU32(stream, payloadAs<uint32_t>(value));
    case METADATA_FLOAT32: return writeF32(stream, payloadAs<float>(value));
    case METADATA_FLOAT64: return writeU64(stream, payloadAs<double>(value));
    case METADATA_STRING: return writeText(stream, value.asString());
    default: return false;
    }
}

bool readMetadataValue(QVStream& stream, MetadataValue& value)
{
    uint8_t type = 0;
    if (!readU8(stream, type))
        return false;
    // ok carries the payload read's result; each case assigns value whether or not that read
    // succeeded.
    bool ok = false;
    switch (type) {
    case METADATA_UINT8: {
        uint8_t v = 0;
        ok = readU8(stream, v);
        value = MetadataValue(v);
        break;
    }
    case METADATA_UINT16: {
        uint16_t v = 0;
        ok = readU16(stream, v);
        value = MetadataValue(v);
        break;
    }
    case METADATA_UINT32: {
        uint32_t v = 0;
        ok = readU32(stream, v);
        value = MetadataValue(v);
        break;
    }
    case METADATA_STRING: {
        std::string text;
        ok = readText(stream, text);
        value = MetadataValue(text.c_str());
        break;
    }
    case METADATA_FLOAT32: {
        float v = 0;
        ok = readF32(stream, v);
        value = MetadataValue(v);
        break;
    }
    case METADATA_FLOAT64: {
        double v = 0;
        ok = readU64(stream, v);
        value = MetadataValue(v);
        break;
    }
    case METADATA_SINT8: {
        uint8_t v = 0;
        ok = readU8(stream, v);
        // Signed payloads are read unsigned and reinterpreted: byte FF becomes int8_t -1, and FF
        // FE in the 16-bit case becomes -2.
        value = MetadataValue(int8_t(v));
        break;
    }
    case METADATA_SINT16: {
        uint16_t v = 0;
        ok = readU16(stream, v);
        value = MetadataValue(int16_t(v));
        break;
    }
    case METADATA_SINT32: {
        uint32_t v = 0;
        ok = readU32(stream, v);
        value = MetadataValue(int32_t(v));
        break;
    }
    // An unlisted type fails with value left untouched.
    default: return false;
    }
    return ok;
}

bool writeMetadataRecord(QVStream& stream, const MetadataRecord& record)
{
    const uint32_t columns = record.columnCount();
    const uint32_t rows = record.rowCount();
    // Sizes above INT32_MAX, which read as negative 32-bit ints, throw instead of returning false.
    if (int32_t(columns) < 0 || int32_t(rows) < 0)
        throw QVUtilException(6001);
    // Wire order: the row count, then for each row its value count and values, then the name, the
    // shape byte and the (columns, rows) pair; readMetadataRecord reads in the same order.
    if (!writeU32(stream, rows))
        return false;
    for (uint32_t r = 0; r < rows; ++r) {
        const MetadataRecord::Row& row = record.row(r);
        if (!writeU32(stream, uint32_t(row.size())))
            return false;
        for (const MetadataValue& value : row)
            if (!writeMetadataValue(stream, value))
                return false;
    }
    // rows goes out twice: at the front to drive the row loop, and in the trailing pair, which the
    // reader checks against the rows it received.
    return writeText(stream, record.name()) && writeU8(stream, uint8_t(record.shape())) &&
           writeU32Pair(stream, columns, rows);
}

bool readMetadataRowValues(QVStream& stream, MetadataRecord::Row& row)
{
    uint32_t count = 0;
    row.clear();
    if (!readU32(stream, count))
        return false;
    // Every value takes at least its type byte, so the row grows only as the data arrive.
    for (uint32_t i = 0; i < count; ++i) {
        MetadataValue value;
        if (!readMetadataValue(stream, value))
            return false;
        row.push_back(std::move(value));
    }
    return true;
}

bool readMetadataRows(QVStream& stream, std::vector<MetadataRecord::Row>& rows)
{
    uint32_t count = 0;
    rows.clear();
    if (!readU32(stream, count))
        return false;
    for (uint32_t r = 0; r < count; ++r) {
        // Rows grow one at a time, each added only after the previous one parsed in full.
        rows.emplace_back();
        if (!readMetadataRowValues(stream, rows.back()))
            return false;
    }
    return true;
}

bool readMetadataRecord(QVStream& stream, MetadataRecord& record)
{
    std::vector<MetadataRecord::Row> rows;
    if (!readMetadataRows(stream, rows))
        return false;
    std::string key;
    uint8_t shape = 0;
    uint32_t columns = 0, rowCount = 0;
    if (!readText(stream, key) || !readU8(stream, shape) || !readU32Pair(stream, columns, rowCount))
        return false;
    // The record is built only with the shape of the values that really came.
    if (rows.size() != rowCount)
        return false;
    // Every row must hold exactly columns values; a declared 3 columns with a row of 2 values
    // fails before construction.
    for (const MetadataRecord::Row& row : rows)
        if (row.size() != columns)
            return false;
    // Exceptions from the record constructor become false, and record is assigned only after every
    // row has moved in, so a failure leaves it as it was.
    try {
        MetadataRecord built(key.c_str(), shape, columns, rowCount);
        for (uint32_t r = 0; r < rowCount; ++r)
            built.row(r) = std::move(rows[r]);
        record = std::move(built);
    } catch (...) {
        return false;
    }
    return true;
}

bool readMetadataRecords(QVStream& stream, std::vector<MetadataRecord>& records, uint32_t count)
{
    // Appends without clearing; at the first failure the records read so far stay in records.
    for (uint32_t i = 0; i < count; ++i) {
        MetadataRecord record;
        if (!readMetadataRecord(stream, record))
            return false;
        records.push_back(std::move(record));
    }
    return true;
}

} // namespace Quorvel
