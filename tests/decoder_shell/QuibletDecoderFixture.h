#pragma once
// The fixture of the Quiblet decoder tests: an Ondril decoder serves the items of a file, a host
// container fetches them into local files, and a Quiblet decoder opens the document through COM.
#include "decoder_shell/QuibletDecoder.h"
#include "decoder_shell/OndrilDecoder.h"
#include "image/PixelProperties.h"
#include "support/QVFileSpec.h"
#include "tests/common/ScopedEnvironment.h"
#include "tests/common/ScopedRegistry.h"
#include "tests/common/ServerTools.h"
#include "tests/common/TemporaryDirectory.h"
#include "tests/common/TestByteBufferClass.h"
#include "tests/decoder_shell/DecoderLibraryScope.h"
#include "tests/decoder_shell/QuibletHost.h"
#include "tests/format/og2/OG2TestSupport.h"
#include "tests/format/og3/OG3MosaicFixture.h"
#include "tools/writers/JpegTestWriter.h"
#include "tools/writers/OG2ImageWriter.h"
#include "tools/writers/OG3MosaicWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace QVTest {

using namespace Quorvel;
using namespace QuorvelTest;

constexpr uint8_t UNWRITTEN = RgbRead::UNWRITTEN;

using Read = RgbRead;

template <class Itf>
inline Itf* query(IUnknown* object, const GUID& iid)
{
    Itf* itf = nullptr;
    if (FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&itf))))
        return nullptr;
    return itf;
}

inline WrittenImage og3Image(uint32_t width, uint32_t height, int bands, int levels)
{
    OG3WriteOptions options;
    options.levels = levels;
    options.blockSize = 16;
    return writeTestImage(width, height, bands, options);
}

class QuibletDecoderTest : public DecoderLibraryScope {
protected:
    void releaseObjects() override
    {
        closeClient();
        if (items)
            items->Release();
        if (server)
            server->Release();
    }

    void serve(const std::vector<uint8_t>& bytes)
    {
        ASSERT_NO_FATAL_FAILURE(openServer(bytes));
        items = query<IItemAccess>(server, IID_IItemAccess);
        ASSERT_NE(items, nullptr);
    }

    // An Ondril decoder over a file of the bytes: the direct decode the client's reads must equal.
    void openServer(const std::vector<uint8_t>& bytes)
    {
        const std::string path = folder.file("served.ond");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        server = createDecoder(CLSID_OndrilDecoder);
        ASSERT_NE(server, nullptr);
        HostContentSource* source = HostContentSource::create(path, nullptr);
        server->SetSource(source);
        source->Release();
        ASSERT_EQ(server->Open(), S_OK);
    }

    // A Quiblet decoder over a host whose container asks the server; Open's result.
    HRESULT openClient(const std::string& url = "http://maps.example/q?cat=tests&img=served",
                       HostAnswer answer = HostAnswer::Serve)
    {
        closeClient();
        host = QuibletHost::create(url, items);
        host->answer = answer;
        client = createDecoder(CLSID_QuibletDecoder);
        EXPECT_NE(client, nullptr);
        client->SetSource(host);
        return client->Open();
    }
    void closeClient()
    {
        if (client)
            client->Release();
        client = nullptr;
        if (host)
            host->Release();
        host = nullptr;
    }

    static std::vector<uint8_t> readThrough(IImageDecoder* decoder, Read& read, int mode, HRESULT expected = S_OK)
    {
        EXPECT_EQ(decoder->ReadRegion(&read.request, mode, nullptr), expected);
        return read.memory;
    }

    // A client over a container without a schema, whose RGB image of 64 x 48 may be read from
    // 1/16 to 4 times its size; it has no tile until the test gives it one.
    void openTileContainer()
    {
        closeClient();
        host = QuibletHost::create("http://maps.example/q?img=x", nullptr);
        host->imageInfo.width = 64;
        host->imageInfo.height = 48;
        host->imageInfo.colorSpace = COLOR_SPACE_RGB;
        host->imageInfo.bands = 3;
        host->imageInfo.bitsPerSample = 8;
        host->imageInfo.minMagnification = 1.0 / 16;
        host->imageInfo.maxMagnification = 4.0;
        client = createDecoder(CLSID_QuibletDecoder);
        ASSERT_NE(client, nullptr);
        client->SetSource(host);
        ASSERT_EQ(client->Open(), S_OK);
    }

    // Mode-1 reads, as a polling host makes them, until one says the read is complete or
    // fails; the last read's result. Between reads the host waits the interval, or three times
    // as long as its last read took: a large region's reads hold the document, and a host that
    // read it back to back would leave the worker little time to fetch.
    HRESULT pollUntilComplete(Read& read, int intervalMilliseconds = 10)
    {
        using Clock = std::chrono::steady_clock;
        HRESULT hr = S_OK;
        const Clock::time_point end = Clock::now() + std::chrono::minutes(5);
        while (Clock::now() < end) {
            const Clock::time_point start = Clock::now();
            hr = client->ReadRegion(&read.request, 1, nullptr);
            if (FAILED(hr) || read.request.complete)
                break;
            std::this_thread::sleep_for(
                std::max<Clock::duration>(std::chrono::milliseconds(intervalMilliseconds), 3 * (Clock::now() - start)));
        }
        return hr;
    }

    // A client over a served image whose worker waits inside the host's GetItem.
    void holdTheWorkerInTheHost()
    {
        serve(og3Image(64, 48, 3, 2).bytes);
        ASSERT_EQ(openClient(), S_OK);
        host->hold();
        Read read(0, 0, 64, 48, 1.0);
        ASSERT_EQ(client->ReadRegion(&read.request, 1, nullptr), S_OK);
        host->waitUntilHeld();
    }

    // The client's mode-2 read of a rectangle against the server's own read of it.
    void expectSameAsServer(double x, double y, int32_t width, int32_t height, double magnification)
    {
        Read direct(x, y, width, height, magnification);
        Read streamed(x, y, width, height, magnification);
        const std::vector<uint8_t> expected = readThrough(server, direct, 1);
        EXPECT_EQ(readThrough(client, streamed, 2), expected)
            << x << "," << y << " " << width << "x" << height << " at " << magnification;
        EXPECT_EQ(streamed.request.complete, 1);
        EXPECT_EQ(streamed.request.state, 3);
    }

    // Closes the client and lets the server go, so that the test can serve another file.
    void stopServing()
    {
        closeClient();
        items->Release();
        items = nullptr;
        server->Release();
        server = nullptr;
    }

    TemporaryDirectory folder;
    ScopedEnvironment temporary{"TMPDIR", folder.path().c_str()};
    ScopedEnvironment cache{"XDG_CACHE_HOME", folder.path().c_str()};
    IImageDecoder* server = nullptr;
    IItemAccess* items = nullptr;
    QuibletHost* host = nullptr;
    IImageDecoder* client = nullptr;
};

// A grey image (40 x 30 unless told otherwise) of 3 levels in 4 x 4 code blocks, mapped and
// indexed, whose stored rectangle is cropped to (x0, y0)-(x1, y1) at the crop level.
inline std::vector<uint8_t> croppedImage(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t cropLevel,
                                         uint32_t width = 40, uint32_t height = 30)
{
    OG3WriteOptions options;
    options.levels = 3;
    options.blockSize = 4;
    options.blocks.orderKind = 1;
    options.blocks.layout = 2;
    options.blocks.indexVersion = 1;
    options.cropped = true;
    options.cropX0 = x0;
    options.cropY0 = y0;
    options.cropX1 = x1;
    options.cropY1 = y1;
    options.cropLevel = cropLevel;
    return writeTestImage(width, height, 1, options).bytes;
}

} // namespace QVTest
