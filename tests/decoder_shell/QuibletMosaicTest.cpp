// Mosaics of OG3 tiles and embedded older-generation files through the Quiblet decoder, under
// the request budget it sets: a fresh client over a healthy container ends complete and exact,
// read in one mode-2 call and polled in mode 1, for the whole mosaic and for embedded tiles.
#include "format/OndrilImageReader.h"
#include "quiblet/message/GuardedItemServerHolder.h"
#include "tests/decoder_shell/QuibletDecoderFixture.h"

#include <cstring>

using namespace Quorvel;
using namespace QVTest;
using namespace QuorvelTest;

namespace {

// The Ondril decoder object offers no item access for a container holding older-generation
// files, so the items come straight from the library's item server over the same bytes, as a
// server built on it would answer them.
class EmbeddingItemServer : public HostObject<IItemAccess, IID_IItemAccess> {
public:
    static EmbeddingItemServer* create(const std::vector<uint8_t>& bytes) { return new EmbeddingItemServer(bytes); }

    HRESULT GetItem(IByteBuffer* name, IByteBuffer** out) override
    {
        *out = nullptr;
        void* data = nullptr;
        int size = 0;
        if (!name || FAILED(name->GetDataAndSize(&data, &size)) || size < 0)
            return E_INVALIDARG;
        QVDynamicMemStream request, answer;
        if (request.initialize(4096) != 0 || request.open() != 0 || answer.initialize(4096) != 0 ||
            answer.open() != 0)
            return E_FAIL;
        if (request.write(data, uint32_t(size)) != uint32_t(size) || request.seek(0, QV_SEEK_BEG) != 0)
            return E_FAIL;
        const bool schema = size == 6 && std::memcmp(data, "schema", 6) == 0;
        if ((schema ? holder_.writeSchema(answer) : holder_.answer(request, answer)) != 0)
            return E_FAIL;
        *out = HostByteBuffer::create(answer.data(), size_t(answer.size()));
        return S_OK;
    }

private:
    explicit EmbeddingItemServer(const std::vector<uint8_t>& bytes)
        : stream_(memoryStreamOf(bytes)), reader_(stream_.get(), nullptr, 1)
    {
        holder_.attach(reader_, false);
    }
    ~EmbeddingItemServer() override { holder_.detach(); }

    std::unique_ptr<QVDynamicMemStream> stream_;
    OndrilImageReader reader_;
    GuardedItemServerHolder holder_;
};

TEST_F(QuibletDecoderTest, AMosaicWithEmbeddedFilesEndsCompleteAndExactInBothModes)
{
    // 400 x 250: two OG3 tiles and two older-generation files of 200 x 125 each.
    const std::vector<uint8_t> mosaic = quarteredMosaic(200, 125, 3);
    ASSERT_NO_FATAL_FAILURE(openServer(mosaic));
    items = EmbeddingItemServer::create(mosaic);
    const struct {
        const char* name;
        double x, y;
        int32_t width, height;
    } regions[] = {
        {"the whole mosaic", 0, 0, 400, 250},
        {"an embedded tile", 200, 0, 200, 125},
        {"half an embedded tile", 0, 125, 100, 125},
    };
    for (const auto& r : regions) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(openClient(), S_OK);
        expectSameAsServer(r.x, r.y, r.width, r.height, 1.0);

        ASSERT_EQ(openClient(), S_OK);
        Read direct(r.x, r.y, r.width, r.height, 1.0), polled(r.x, r.y, r.width, r.height, 1.0);
        EXPECT_EQ(pollUntilComplete(polled), S_OK);
        EXPECT_EQ(polled.request.complete, 1);
        EXPECT_EQ(polled.memory, readThrough(server, direct, 1));
    }
}

} // namespace
