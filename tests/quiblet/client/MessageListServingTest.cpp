// A message-list document end to end in one process: an Ondril decoder object serves an
// older-generation file through IItemAccess, a container of the test's hands each answer over
// as a local file, and a message-list source plans, fetches, stores, decodes and keeps its
// cache file, which later serves the same pixels with no server at all.
#include "decoder_shell/OndrilDecoder.h"
#include "quiblet/client/SourceFile.h"
#include "quiblet/message/ItemNames.h"
#include "support/QVHandleStream.h"
#include "tests/common/TemporaryDirectory.h"
#include "tests/common/TestByteBufferClass.h"
#include "tests/decoder_shell/DecoderTestSupport.h"
#include "tests/quiblet/client/MessageListFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace Quorvel;
using namespace QuorvelTest;

namespace {

std::vector<uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The host's side: the decoder object over the file, and a container that gets items by name
// and leaves each in a file of its own.
class ServingHost {
public:
    ServingHost(const std::vector<uint8_t>& file, const std::string& folder) : folder_(folder)
    {
        void* out = nullptr;
        EXPECT_EQ(createOndrilDecoder(nullptr, &out), S_OK);
        auto* object = static_cast<IUnknown*>(out);
        EXPECT_EQ(object->QueryInterface(IID_IImageDecoder, reinterpret_cast<void**>(&decoder_)), S_OK);
        object->Release();
        QVTest::HostContentSource* source = QVTest::HostContentSource::create("", &file);
        EXPECT_EQ(decoder_->SetSource(source), S_OK);
        source->Release();
        EXPECT_EQ(decoder_->Open(), S_OK);
        EXPECT_EQ(decoder_->QueryInterface(IID_IItemAccess, reinterpret_cast<void**>(&items_)), S_OK);
    }
    ~ServingHost()
    {
        if (items_)
            items_->Release();
        if (decoder_)
            decoder_->Release();
    }

    // The path of the file holding the item; empty when the server refused it.
    std::string getItem(const std::string& name)
    {
        QVTest::HostByteBuffer* buffer = QVTest::HostByteBuffer::createText(name, false);
        IByteBuffer* answer = nullptr;
        const HRESULT hr = items_->GetItem(buffer, &answer);
        buffer->Release();
        if (FAILED(hr) || !answer)
            return std::string();
        void* data = nullptr;
        int size = 0;
        EXPECT_EQ(answer->GetDataAndSize(&data, &size), S_OK);
        const std::string path = folder_ + "/item" + std::to_string(++items);
        std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), size);
        answer->Release();
        return path;
    }

    int items = 0;

private:
    std::string folder_;
    IImageDecoder* decoder_ = nullptr;
    IItemAccess* items_ = nullptr;
};

// A request list's item name: its bytes in upper-case hexadecimal.
std::string itemName(const std::vector<uint8_t>& request)
{
    FaultyStream in(request), name;
    EXPECT_EQ(hexEncodeStream(in, name), 0);
    return std::string(name.content().begin(), name.content().end());
}

class MessageListServing : public OG2ConverterScope {
protected:
    void SetUp() override
    {
        OG2ConverterScope::SetUp();
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ASSERT_TRUE(buffers.registered());
    }
    void TearDown() override
    {
        CoUninitialize();
        EXPECT_EQ(QVTest::ScopedByteBufferClass::liveBuffers(), 0);
        OG2ConverterScope::TearDown();
    }
    QVTest::ScopedByteBufferClass buffers;
    QVTest::TemporaryDirectory folder;
};

} // namespace

TEST_F(MessageListServing, FetchedRegionsDecodeAsTheFileAndTheCacheFileServesThemAlone)
{
    OG2WriteOptions options;
    options.levels = 3;
    options.blockWidth = options.blockHeight = 32;
    options.chunkWidth = options.chunkHeight = 16;
    options.dither = true;
    const std::vector<uint8_t> file = writeOG2File(og2TestPixels(150, 110, 3), options);
    const std::string cachePath = folder.file("document.cache");
    struct Read {
        ImageRect region;
        int level;
        int rounds;   // a magnified level needs nothing beyond level 0
    };
    const std::vector<Read> reads = {{ImageRect(20, 10, 0, 60, 44, 0), 1, 1},
                                     {ImageRect(0, 0, 0, 149, 109, 0), 0, 1},
                                     {ImageRect(100, 80, 0, 299, 219, 0), -1, 0}};
    std::vector<uint8_t> schema;
    std::vector<OG2Decoded> decoded;
    {
        ServingHost host(file, folder.path());
        const std::string schemaPath = host.getItem("schema");
        ASSERT_FALSE(schemaPath.empty());
        schema = fileBytes(schemaPath);
        int status = -1;
        auto source = parsedSource(schema, status);
        ASSERT_EQ(status, 0);
        const Fetch fetch = [&](const std::vector<uint8_t>& request) {
            const std::string path = host.getItem(itemName(request));
            EXPECT_FALSE(path.empty());
            return fileBytes(path);
        };
        auto direct = memoryStreamOf(file);
        OG2ImageReader directReader(direct.get(), nullptr, 1);
        for (const Read& read : reads) {
            SCOPED_TRACE(read.level);
            const int items = host.items;
            ASSERT_EQ(fetchUntilComplete(*source, fetch, read.region, read.level), read.rounds);
            EXPECT_EQ(host.items, items + read.rounds);
            decoded.push_back(readThroughSource(*source, read.region, read.level, COLOR_SPACE_RGB, status));
            ASSERT_EQ(status, 0);
            EXPECT_EQ(decoded.back().samples,
                      decodeRegionU8(directReader, read.region, read.level, COLOR_SPACE_RGB).samples);
        }
        ASSERT_EQ(saveSourceToFile(*source, cachePath.c_str()), 0);
    }

    // No server now: the schema kept and the cache file.
    int status = -1;
    auto reopened = parsedSource(schema, status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(loadSourceFromFile(*reopened, cachePath.c_str()), 0);
    for (size_t i = 0; i < reads.size(); ++i) {
        EXPECT_TRUE(reopened->isComplete(reads[i].region, reads[i].level));
        EXPECT_EQ(readThroughSource(*reopened, reads[i].region, reads[i].level, COLOR_SPACE_RGB, status).samples,
                  decoded[i].samples);
        EXPECT_EQ(status, 0);
    }
}
