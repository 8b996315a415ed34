/*
 * Owns one malloc block and its length and exposes them as IByteBuffer; SetData copies, adopt
 * takes over a block, and both free the previous block.
 */
#include "export/MemoryBuffer.h"

#include <cstdlib>
#include <cstring>

namespace Quorvel {

MemoryBuffer::~MemoryBuffer()
{
    std::free(data_);
}

HRESULT MemoryBuffer::internalQueryInterface(REFIID iid, void** out)
{
    if (out == nullptr)
        return E_INVALIDARG;
    if (iid == IID_IByteBuffer)
        return answer(static_cast<IByteBuffer*>(this), out);
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT MemoryBuffer::SetData(const void* data, unsigned length)
{
    // Cleared first, so a zero length, null data or a failed allocation leaves the buffer empty.
    adopt(nullptr, 0);
    if (length == 0)
        return S_OK;
    if (data == nullptr)
        return E_INVALIDARG;
    void* block = std::malloc(length);
    if (block == nullptr)
        return E_OUTOFMEMORY;
    std::memcpy(block, data, length);
    adopt(block, length);
    return S_OK;
}

HRESULT MemoryBuffer::GetDataAndSize(void** data, int* size)
{
    if (data == nullptr || size == nullptr)
        return E_INVALIDARG;
    *data = data_;
    *size = static_cast<int>(size_);
    return S_OK;
}

void MemoryBuffer::adopt(void* block, uint32_t length)
{
    std::free(data_);
    data_ = block;
    size_ = length;
}

} // namespace Quorvel
