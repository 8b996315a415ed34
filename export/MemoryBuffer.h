#pragma once
// The library's own IByteBuffer: hands a memory export's bytes to the host, who releases it.
#include "decoder_shell/com/ComObjectRoot.h"
#include "decoder_shell/com/QVInterfaces.h"

#include <cstdint>

namespace Quorvel {

class MemoryBuffer : public ComObjectRoot, public ComInterface<MemoryBuffer, IByteBuffer> {
public:
    MemoryBuffer() = default;
    ~MemoryBuffer() override;

    HRESULT internalQueryInterface(REFIID iid, void** out) override;

    HRESULT SetData(const void* data, unsigned length) override;
    unsigned GetSize() override { return size_; }
    void* GetData() override { return data_; }
    HRESULT GetDataAndSize(void** data, int* size) override;

    // Takes over a malloc block of `length` bytes without copying.
    void adopt(void* block, uint32_t length);

private:
    void* data_ = nullptr;
    uint32_t size_ = 0;
};

} // namespace Quorvel
