// Filling the metadata database from a parsed metadata block. It belongs to the database but
// lives here, beside the tag table, because only the format's readers parse metadata blocks.
#include "format/container/TagTable.h"
#include "support/MetadataDatabase.h"

#include <cstring>

namespace Quorvel {

namespace {

template <typename T> bool element(const TagTableEntry& tag, uint64_t k, T& out)
{
    // The sizes come from the table by name, the values from this entry: every element is
    // checked against what the entry really holds.
    if (k >= tag.elementCount || (k + 1) * sizeof(T) > tag.data.size())
        return false;
    std::memcpy(&out, tag.data.data() + k * sizeof(T), sizeof(T));
    return true;
}

template <typename T> void fill(MetadataValue& value, const TagTableEntry& tag, uint64_t k)
{
    T v;
    if (element(tag, k, v))
        value = MetadataValue(v);
}

MetadataValue valueOf(const TagTableEntry& tag, uint64_t k)
{
    MetadataValue value;
    switch (tag.type) {
    case METADATA_UINT8: fill<uint8_t>(value, tag, k); break;
    case METADATA_SINT8: fill<int8_t>(value, tag, k); break;
    case METADATA_UINT16: fill<uint16_t>(value, tag, k); break;
    case METADATA_SINT16: fill<int16_t>(value, tag, k); break;
    case METADATA_UINT32: fill<uint32_t>(value, tag, k); break;
    case METADATA_SINT32: fill<int32_t>(value, tag, k); break;
    case METADATA_FLOAT32: fill<float>(value, tag, k); break;
    case METADATA_FLOAT64: fill<double>(value, tag, k); break;
    case METADATA_STRING: value = MetadataValue(k < tag.texts.size() ? tag.texts[k].c_str() : ""); break;
    default: break;
    }
    return value;
}

} // namespace

void MetadataDatabaseImpl::addFromTagTable(const TagTable& table)
{
    // Every tag between the start marker (first) and the end marker (last).
    for (int32_t i = 1; i + 1 < table.tagCount; ++i) {
        const TagTableEntry& tag = table.entries[i];
        int32_t dimCount = 0;
        uint32_t dims[TAG_BLOCK_MAX_DIMS] = {};
        if (tagTableGetDims(&table, tag.name.c_str(), &dimCount, dims) != 0)
            continue;
        uint32_t columns, rows;
        int shape;
        switch (dimCount) {
        case 0:
            columns = rows = 1;
            shape = METADATA_SHAPE_SCALAR;
            break;
        case 1:
            columns = dims[0];
            rows = 1;
            shape = columns == 1 ? METADATA_SHAPE_SCALAR : METADATA_SHAPE_VECTOR;
            break;
        case 2:
            columns = dims[0];
            rows = dims[1];
            shape = rows == 1 ? METADATA_SHAPE_VECTOR : METADATA_SHAPE_ARRAY;
            break;
        case 3:
            columns = dims[0];
            rows = dims[1];
            shape = METADATA_SHAPE_ARRAY;
            break;
        default:
            continue;
        }
        MetadataRecord record(tag.name.c_str(), shape, columns, rows);
        for (uint32_t r = 0; r < rows; ++r)
            for (uint32_t c = 0; c < columns; ++c)
                record.row(r)[c] = valueOf(tag, uint64_t(r) * columns + c);
        insert(record);
    }
}

} // namespace Quorvel
