#pragma once
// IMetadataAccess of a decoder object, over the metadata cursor its Open makes. Before Open
// every operation fails with E_FAIL; GetCount may instead report 0 records.
#include "decoder_shell/MetadataCursor.h"
#include "decoder_shell/com/ComObjectRoot.h"

#include <memory>

namespace Quorvel {

template <class Owner>
class CursorMetadataAccess : public ComInterface<Owner, IMetadataAccess> {
public:
    explicit CursorMetadataAccess(bool countWithoutCursor) : countWithoutCursor_(countWithoutCursor) {}

    HRESULT GetCount(int* out) override
    {
        if (!metadataCursor_ && !countWithoutCursor_)
            return E_FAIL;
        if (out)
            *out = metadataCursor_ ? metadataCursor_->count() : 0;
        return S_OK;
    }
    HRESULT First() override
    {
        if (!metadataCursor_)
            return E_FAIL;
        metadataCursor_->first();
        return S_OK;
    }
    HRESULT Next() override { return metadataCursor_ ? metadataCursor_->next() : E_FAIL; }
    HRESULT Seek(const char* key) override { return metadataCursor_ ? metadataCursor_->seek(key) : E_FAIL; }
    HRESULT GetRecordInfo(const char** key, int* keySize, int* columns, int* rows, int* valueType) override
    {
        return metadataCursor_ ? metadataCursor_->recordInfo(key, keySize, columns, rows, valueType) : E_FAIL;
    }
    HRESULT GetValue(MetadataValueInfo* out, int row, int column) override
    {
        if (!metadataCursor_)
            return E_FAIL;
        if (!out)
            return E_INVALIDARG;
        return metadataCursor_->value(*out, row, column);
    }
    HRESULT GetValueAt(MetadataValueInfo* out, int column) override { return GetValue(out, 0, column); }
    HRESULT GetFirstValue(MetadataValueInfo* out) override { return GetValue(out, 0, 0); }

protected:
    // Over the database of the object's image reader, which outlives it.
    std::unique_ptr<MetadataCursor> metadataCursor_;

private:
    bool countWithoutCursor_;
};

} // namespace Quorvel
