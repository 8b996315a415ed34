#pragma once
// A host's walk through an image's metadata records: the database of the image reader (not
// owned) and a position in it, starting at the first record.
#include "decoder_shell/com/QVInterfaces.h"
#include "support/MetadataDatabase.h"

namespace Quorvel {

class MetadataCursor {
public:
    explicit MetadataCursor(const MetadataDatabase& database);

    int count() const;
    void first();
    // E_FAIL when already past the last record, or when this step went past it.
    HRESULT next();
    // The first record under exactly that key; E_FAIL (and past the last record) when none.
    HRESULT seek(const char* key);
    bool atEnd() const { return position_ == database_.end(); }

    // E_FAIL past the last record. The name (empty text for none) lives as long as the
    // database; keySize counts its NUL. Null out pointers are skipped.
    HRESULT recordInfo(const char** key, int* keySize, int* columns, int* rows, int* valueType) const;
    // The record's type (that of its first value) and the value at (row, column): the text's
    // address for texts, the 8-byte payload otherwise. Types outside 1 to 10 write the type
    // only. E_FAIL past the last record, and E_INVALIDARG for a position outside the record.
    HRESULT value(MetadataValueInfo& out, int row, int column) const;

private:
    const MetadataDatabase& database_;
    MetadataDatabaseIterator position_;
};

} // namespace Quorvel
