#pragma once
// One named metadata record: a scalar, a vector or a two-dimensional array of typed values,
// held row by row.
#include "support/BinaryForm.h"
#include "support/MetadataValue.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Quorvel {

enum : int {
    METADATA_SHAPE_SCALAR = 1,
    METADATA_SHAPE_VECTOR = 2,
    METADATA_SHAPE_ARRAY = 3,
};

// Throws QV_STS_METADATA_SCALAR_SHAPE, _VECTOR_SHAPE, _ARRAY_SHAPE or _BAD_SHAPE when the counts
// do not fit the shape.
void checkRecordShape(int shape, uint32_t columns, uint32_t rows);

class MetadataRecord : public BinaryWritable, public BinaryReadable {
public:
    using Row = std::vector<MetadataValue>;

    // The null record: no name, shape scalar, no rows.
    MetadataRecord();
    // Applies checkRecordShape, then holds rows x columns values of type METADATA_NONE.
    MetadataRecord(const char* name, int shape, uint32_t columns, uint32_t rows);
    MetadataRecord(const MetadataRecord&) = default;
    MetadataRecord(MetadataRecord&&) = default;
    MetadataRecord& operator=(const MetadataRecord&) = default;
    MetadataRecord& operator=(MetadataRecord&&) = default;
    virtual ~MetadataRecord() = default;

    // r must be below rowCount().
    Row& row(uint32_t r) { return rows_[r]; }
    const Row& row(uint32_t r) const { return rows_[r]; }
    // Value (0, 0); a record without values (the null record) answers a value of type none.
    const MetadataValue& firstValue() const;

    bool isNull() const { return name_.empty(); }
    const char* name() const { return name_.c_str(); }
    int shape() const { return shape_; }
    uint32_t columnCount() const { return columns_; }
    uint32_t rowCount() const { return rowCount_; }

    void write(std::ostream& stream, int byteOrder) const override;
    // Throws QV_STS_METADATA_IO when the stream fails or when the counts read disagree with
    // the values read.
    void read(std::istream& stream, int byteOrder) override;

private:
    std::vector<Row> rows_;
    std::string name_;
    int shape_;
    uint32_t columns_;
    uint32_t rowCount_;
};

} // namespace Quorvel
