/*
 * Walks a metadata database that the cursor does not own. One iterator position, starting at the
 * first record, is moved by first, next and seek and read by recordInfo and value, which fail with
 * E_FAIL once the position is past the last record.
 */
#include "decoder_shell/MetadataCursor.h"

#include <cstring>

namespace Quorvel {

MetadataCursor::MetadataCursor(const MetadataDatabase& database) : database_(database), position_(database.begin()) {}

int MetadataCursor::count() const
{
    int n = 0;
    // Walks the whole database on each call, so the cost grows with the number of records.
    for (MetadataDatabaseIterator i = database_.begin(); i != database_.end(); ++i)
        ++n;
    return n;
}

void MetadataCursor::first()
{
    position_ = database_.begin();
}

HRESULT MetadataCursor::next()
{
    if (atEnd())
        return E_FAIL;
    ++position_;
    return atEnd() ? E_FAIL : S_OK;
}

HRESULT MetadataCursor::seek(const char* key)
{
    position_ = key ? database_.find(key) : database_.end();
    return atEnd() ? E_FAIL : S_OK;
}

HRESULT MetadataCursor::recordInfo(const char** key, int* keySize, int* columns, int* rows, int* valueType) const
{
    if (atEnd())
        return E_FAIL;
    const MetadataRecord& record = position_.record();
    const char* name = record.name() ? record.name() : "";
    if (key)
        *key = name;
    if (keySize)
        *keySize = int(std::strlen(name) + 1);
    if (columns)
        *columns = int(record.columnCount());
    if (rows)
        *rows = int(record.rowCount());
    if (valueType)
        *valueType = record.firstValue().type();
    return S_OK;
}

HRESULT MetadataCursor::value(MetadataValueInfo& out, int row, int column) const
{
    if (atEnd())
        return E_FAIL;
    const MetadataRecord& record = position_.record();
    const int32_t type = record.firstValue().type();
    out.type = type;
    // Types outside METADATA_UINT8 to METADATA_SINT32 report only their type, with S_OK and no
    // value.
    if (type < METADATA_UINT8 || type > METADATA_SINT32)
        return S_OK;
    // Positions come from the host: a record is read only where it has values.
    if (row < 0 || column < 0 || uint32_t(row) >= record.rowCount() || size_t(column) >= record.row(uint32_t(row)).size())
        return E_INVALIDARG;
    const MetadataValue& v = record.row(uint32_t(row))[size_t(column)];
    // The record's type decides the copy; a text record whose value at this position is not text
    // gives empty text.
    if (type == METADATA_STRING)
        out.value.text = v.type() == METADATA_STRING ? v.asString() : "";
    else
        std::memcpy(out.value.payload, v.payload(), sizeof out.value.payload);
    return S_OK;
}

} // namespace Quorvel
