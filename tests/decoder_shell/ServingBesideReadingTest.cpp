// A host that serves a decoder object's items on one thread while another thread reads regions
// through the same object: both share the container's one stream, which must stay open while
// either uses it and be closed once, whether the object keeps it open or not.
#include "decoder_shell/com/QVInterfaces.h"
#include "tests/common/PatternPicture.h"
#include "tests/common/ScopedRegistry.h"
#include "tests/common/ServerTools.h"
#include "tests/common/TestByteBufferClass.h"
#include "tests/decoder_shell/DecoderLibraryScope.h"
#include "tests/decoder_shell/DecoderTestSupport.h"
#include "tests/format/og3/OG3MosaicFixture.h"
#include "tools/writers/OG3ImageWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace Quorvel;
using namespace QVTest;
using namespace QuorvelTest;

namespace {

constexpr int kRounds = 100;

class ServingBesideReadingTest : public DecoderLibraryScope {
protected:
    void releaseObjects() override
    {
        if (decoder)
            decoder->Release();
    }

    IImageDecoder* decoder = nullptr;
};

// The schema item's bytes; empty when GetItem fails.
std::vector<uint8_t> schemaOf(IItemAccess* items)
{
    HostByteBuffer* name = HostByteBuffer::createText("schema", false);
    IByteBuffer* out = nullptr;
    const HRESULT hr = items->GetItem(name, &out);
    name->Release();
    std::vector<uint8_t> bytes;
    if (SUCCEEDED(hr) && out) {
        const auto* data = static_cast<const uint8_t*>(out->GetData());
        bytes.assign(data, data + out->GetSize());
    }
    if (out)
        out->Release();
    return bytes;
}

// The pixels of a fixed rectangle; empty when the read fails.
std::vector<uint8_t> pixelsOf(IImageDecoder* decoder)
{
    RgbRead read(3, 2, 40, 30, 1.0);
    if (decoder->ReadRegion(&read.request, 1, nullptr) != S_OK)
        return {};
    return read.memory;
}

// A host thread that does a call kRounds times, counting the rounds whose result is wrong.
std::thread hostThread(std::atomic<int>& wrong, std::function<bool()> right)
{
    return std::thread([&wrong, right = std::move(right)] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        for (int round = 0; round < kRounds; ++round)
            if (!right())
                ++wrong;
        CoUninitialize();
    });
}

std::vector<uint8_t> singleImage()
{
    OG3WriteOptions options;
    options.levels = 2;
    options.blockSize = 16;
    return writeOG3Container(patternPicture(60, 44, 3), options);
}

std::vector<uint8_t> mosaic()
{
    return writeMosaic({{36, 30, 2, 0, 0}, {36, 30, 2, 24, 16}}, 3).bytes;
}

} // namespace

// Serving and reading each open and close the container's stream; neither may close it under
// the other, and every schema and every read stays what it is when done alone.
TEST_F(ServingBesideReadingTest, SchemaItemsBesideRegionReads)
{
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        bool keepOpen;
    } cases[] = {
        {"single image, stream closed between uses", singleImage(), false},
        {"single image, stream kept open", singleImage(), true},
        {"mosaic, stream closed between uses", mosaic(), false},
        {"mosaic, stream kept open", mosaic(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(openRegisteredDecoder(registry.folder() + "/served.ond", c.bytes, decoder, c.keepOpen), S_OK);
        IItemAccess* items = nullptr;
        ASSERT_EQ(decoder->QueryInterface(IID_IItemAccess, reinterpret_cast<void**>(&items)), S_OK);
        const std::vector<uint8_t> schema = schemaOf(items);
        const std::vector<uint8_t> pixels = pixelsOf(decoder);
        ASSERT_FALSE(schema.empty());
        ASSERT_FALSE(pixels.empty());

        std::atomic<int> wrongSchemas{0}, wrongReads{0};
        std::thread server = hostThread(wrongSchemas, [&] { return schemaOf(items) == schema; });
        std::thread reader = hostThread(wrongReads, [&] { return pixelsOf(decoder) == pixels; });
        server.join();
        reader.join();
        EXPECT_EQ(wrongSchemas.load(), 0);
        EXPECT_EQ(wrongReads.load(), 0);
        // Both still work once the other has stopped.
        EXPECT_EQ(schemaOf(items), schema);
        EXPECT_EQ(pixelsOf(decoder), pixels);
        items->Release();
    }
}
