#pragma once
// The items of a file as its server makes them, for files the Ondril decoder object offers no
// item access for (mosaics embedding older-generation tiles): the library's item server over
// the same bytes, guarded, since the client's worker and the test's own thread ask at once.
#include "format/OndrilImageReader.h"
#include "quiblet/message/GuardedItemServerHolder.h"
#include "support/QVDynamicMemStream.h"
#include "tests/decoder_shell/DecoderTestSupport.h"
#include "tools/writers/ContainerBuilder.h"

#include <cstring>
#include <memory>
#include <vector>

namespace QVTest {

class FileItemAccess : public HostObject<Quorvel::IItemAccess, Quorvel::IID_IItemAccess> {
public:
    // How a decoder object opens its files unless told otherwise.
    static constexpr Quorvel::ReaderOpenType kServerOpenType = 4;

    static FileItemAccess* create(const std::vector<uint8_t>& bytes) { return new FileItemAccess(bytes); }

    HRESULT GetItem(Quorvel::IByteBuffer* name, Quorvel::IByteBuffer** out) override
    {
        *out = nullptr;
        void* data = nullptr;
        int size = 0;
        if (!name || FAILED(name->GetDataAndSize(&data, &size)) || size < 0)
            return E_INVALIDARG;
        Quorvel::QVDynamicMemStream request, answer;
        if (request.initialize(4096) != 0 || request.open() != 0 || answer.initialize(4096) != 0 ||
            answer.open() != 0)
            return E_FAIL;
        if (request.write(data, uint32_t(size)) != uint32_t(size) || request.seek(0, Quorvel::QV_SEEK_BEG) != 0)
            return E_FAIL;
        const bool schema = size == 6 && std::memcmp(data, "schema", 6) == 0;
        if ((schema ? holder_.writeSchema(answer) : holder_.answer(request, answer)) != 0)
            return E_FAIL;
        *out = HostByteBuffer::create(answer.data(), size_t(answer.size()));
        return S_OK;
    }

private:
    explicit FileItemAccess(const std::vector<uint8_t>& bytes)
        : stream_(Quorvel::memoryStreamOf(bytes)), reader_(stream_.get(), nullptr, kServerOpenType)
    {
        holder_.attach(reader_, false);
    }
    ~FileItemAccess() override { holder_.detach(); }

    std::unique_ptr<Quorvel::QVDynamicMemStream> stream_;
    Quorvel::OndrilImageReader reader_;
    Quorvel::GuardedItemServerHolder holder_;
};

} // namespace QVTest
