#include "support/MetadataRecord.h"

#include "support/QVUtilException.h"

#include <algorithm>

namespace Quorvel {

namespace {

// Counts read from a stream only size containers as far as the stream backs them; this bounds
// what is reserved ahead of the reads.
constexpr uint32_t RESERVE_LIMIT = 256;

} // namespace

void checkRecordShape(int shape, uint32_t columns, uint32_t rows)
{
    switch (shape) {
    case METADATA_SHAPE_SCALAR:
        if (columns != 1 || rows != 1)
            throw QVUtilException(QV_STS_METADATA_SCALAR_SHAPE);
        break;
    case METADATA_SHAPE_VECTOR:
        if (columns <= 1 || rows != 1)
            throw QVUtilException(QV_STS_METADATA_VECTOR_SHAPE);
        break;
    case METADATA_SHAPE_ARRAY:
        if (columns <= 1 || rows <= 1)
            throw QVUtilException(QV_STS_METADATA_ARRAY_SHAPE);
        break;
    default:
        throw QVUtilException(QV_STS_METADATA_BAD_SHAPE);
    }
}

MetadataRecord::MetadataRecord() : shape_(METADATA_SHAPE_SCALAR), columns_(0), rowCount_(0) {}

MetadataRecord::MetadataRecord(const char* name, int shape, uint32_t columns, uint32_t rows)
    : name_(name != nullptr ? name : ""), shape_(shape), columns_(columns), rowCount_(rows)
{
    checkRecordShape(shape, columns, rows);
    try {
        rows_.assign(rows, Row(columns));
    } catch (const std::bad_alloc&) {
        throw QVUtilException(QV_STS_OUT_OF_MEMORY);
    }
}

const MetadataValue& MetadataRecord::firstValue() const
{
    static const MetadataValue none;
    if (rows_.empty() || rows_.front().empty())
        return none;
    return rows_.front().front();
}

void MetadataRecord::write(std::ostream& stream, int byteOrder) const
{
    writeUInt32(stream, static_cast<uint32_t>(rows_.size()), byteOrder);
    for (const Row& r : rows_) {
        writeUInt32(stream, static_cast<uint32_t>(r.size()), byteOrder);
        for (const MetadataValue& v : r)
            v.write(stream, byteOrder);
    }
    writeCountedText(stream, name_.data(), name_.size());
    writeUInt8(stream, static_cast<uint8_t>(shape_), byteOrder);
    writeUInt32(stream, columns_, byteOrder);
    writeUInt32(stream, rowCount_, byteOrder);
}

void MetadataRecord::read(std::istream& stream, int byteOrder)
{
    // Read into a fresh record and take it over only when complete and consistent, so a failed
    // read never leaves counts that promise more values than are held.
    MetadataRecord in;
    try {
        // Rows and values are appended as they are read, so a forged count costs no memory
        // beyond what the stream really holds.
        uint32_t rowTotal;
        readUInt32(stream, rowTotal, byteOrder);
        in.rows_.reserve(std::min(rowTotal, RESERVE_LIMIT));
        for (uint32_t r = 0; r < rowTotal; ++r) {
            uint32_t valueTotal;
            readUInt32(stream, valueTotal, byteOrder);
            Row& row = in.rows_.emplace_back();
            row.reserve(std::min(valueTotal, RESERVE_LIMIT));
            for (uint32_t c = 0; c < valueTotal; ++c)
                row.emplace_back().read(stream, byteOrder);
        }
        readCountedText(stream, in.name_);
        uint8_t shape;
        readUInt8(stream, shape, byteOrder);
        in.shape_ = shape;
        readUInt32(stream, in.columns_, byteOrder);
        readUInt32(stream, in.rowCount_, byteOrder);
    } catch (const std::bad_alloc&) {
        throw QVUtilException(QV_STS_OUT_OF_MEMORY);
    }
    // Callers index row(r)[c] up to the counts.
    bool consistent = in.rows_.size() == in.rowCount_;
    for (const Row& r : in.rows_)
        consistent = consistent && r.size() == in.columns_;
    if (!consistent)
        throw QVUtilException(QV_STS_METADATA_IO);
    *this = std::move(in);
}

} // namespace Quorvel
