// A document image importing an answer document: the input is the server's answer to the
// client's own header request (first input byte even) or data request (odd) for a small image;
// what arrives is then measured, asked for again and decoded.
#include "format/container/ContainerItemServer.h"
#include "format/container/ImageContainer.h"
#include "format/og3/OG3ImageReader.h"
#include "image/RegionDecoder.h"
#include "image/SceneBuffer.h"
#include "quiblet/docimage/DocumentImageItem.h"
#include "quiblet/document/DocumentReader.h"
#include "support/QVUtilException.h"
#include "tools/fuzz/FuzzSeeds.h"
#include "tools/fuzz/FuzzTarget.h"
#include "tools/writers/ContainerBuilder.h"
#include "tools/writers/OG3ImageWriter.h"

#include <memory>

using namespace Quorvel;

namespace {

const RegionRect kWhole{0, 0, 23, 19};

// A 24 x 20 RGB image of two levels.
const std::vector<uint8_t>& servedFile()
{
    static const std::vector<uint8_t> bytes = [] {
        OG3WriteOptions options;
        options.levels = 2;
        options.blockSize = 8;
        return writeOG3Container(QVFuzz::seedPixels(24, 20, 3), options);
    }();
    return bytes;
}

// The server's schema of the file, or its answer to a request document.
std::vector<uint8_t> serve(const std::vector<uint8_t>* request)
{
    auto file = memoryStreamOf(servedFile());
    StreamImageContainer images(file.get(), true);
    const ItemServerFactoryList noFactories;
    ContainerItemServer server(&images, &noFactories);
    auto out = memoryStreamOf({});
    if (images.open() != 0 || server.init() != 0)
        return {};
    if (request == nullptr) {
        server.writeSchemaDocument(*out);
    } else {
        auto in = memoryStreamOf(*request);
        server.answerRequestDocument(*in, *out);
    }
    return contentOf(*out);
}

const std::vector<uint8_t>& schema()
{
    static const std::vector<uint8_t> bytes = serve(nullptr);
    return bytes;
}

// The client's pieces over the schema.
struct Client {
    Client() : stream(memoryStreamOf(schema())), reader(stream.get()), info(&reader, 0)
    {
        if (reader.open() != 0 || info.open() != 0)
            return;
        decoder = std::make_unique<DocumentDecoder>(&info, 97, 64);
        if (decoder->open() != 0)
            return;
        item = std::make_unique<DocumentImageItem>(decoder.get(), nullptr, nullptr);
        ready = item->initialize() == 0;
    }
    ~Client()
    {
        item.reset();
        decoder.reset();
    }
    std::vector<uint8_t> request(bool data)
    {
        auto out = memoryStreamOf({});
        bool requested = false;
        const int status = data ? item->writeDataRequest(kWhole, 0, *out, requested)
                                : item->writeHeaderRequest(kWhole, 0, *out, requested);
        return status == 0 ? contentOf(*out) : std::vector<uint8_t>{};
    }

    std::unique_ptr<QVDynamicMemStream> stream;
    DocumentReader reader;
    DocumentImageInfo info;
    std::unique_ptr<DocumentDecoder> decoder;
    std::unique_ptr<DocumentImageItem> item;
    bool ready = false;
};

void decodeWhole(Client& client)
{
    try {
        OG3ImageReader view(&client.reader, &client.info, client.decoder.get(), client.item.get(), nullptr);
        std::unique_ptr<RegionDecoder> region(view.createRegionDecoder());
        if (!region)
            return;
        const PixelProperties format = *view.pixelProperties();
        std::vector<uint8_t> memory(24 * 20 * size_t(format.samplesPerPixel()) * size_t(format.bytesPerSample()));
        SceneBuffer buffer(format, memory.data(), memory.size());
        buffer.setRegion(ImageRect(0, 0, 0, 23, 19, 0));
        region->setRegion(ImageRect(0, 0, 0, 23, 19, 0));
        region->setLevel(0);
        region->begin();
        buffer.beginPass();
        region->decodeRegion(buffer);
        buffer.endPass();
        region->end();
    } catch (const QVUtilException&) {
    }
}

} // namespace

QV_FUZZ_SEEDS(writeSeeds)
{
    // The server's real answers: to a header request, then to the data request that follows.
    Client client;
    if (!client.ready)
        return;
    const std::vector<uint8_t> header = client.request(false);
    std::vector<uint8_t> answer = serve(&header);
    auto request = memoryStreamOf(header);
    auto answerStream = memoryStreamOf(answer);
    client.item->importAnswer(*request, *answerStream);
    answer.insert(answer.begin(), 0);
    seeds.add("header-answer", answer);
    const std::vector<uint8_t> data = client.request(true);
    std::vector<uint8_t> dataAnswer = serve(&data);
    dataAnswer.insert(dataAnswer.begin(), 1);
    seeds.add("data-answer", dataAnswer);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    Client client;
    if (!client.ready)
        return 0;
    const bool dataAnswer = (data[0] & 1) != 0;
    if (dataAnswer) {
        // Data answers rely on the lengths of an earlier header answer: import the real one first
        // (the same request and answer for every input).
        static const std::vector<uint8_t> header = client.request(false);
        static const std::vector<uint8_t> lengths = serve(&header);
        auto request = memoryStreamOf(header);
        auto answer = memoryStreamOf(lengths);
        client.item->importAnswer(*request, *answer);
    }
    const std::vector<uint8_t> request = client.request(dataAnswer);
    auto requestStream = memoryStreamOf(request);
    auto answer = memoryStreamOf(std::vector<uint8_t>(data + 1, data + size));
    client.item->importAnswer(*requestStream, *answer);

    bool complete = false;
    uint32_t counts[4] = {};
    client.item->measureRegion(kWhole, 0, complete, counts[0], counts[1], counts[2], counts[3]);
    client.request(true);
    decodeWhole(client);
    return 0;
}
