// A document image importing an answer document: the input is the server's answer to the
// client's own header request (first input byte 0 modulo 3), to its data request (1), or to a
// header request written before the lengths and data it names arrived (2), which meets segments
// that already hold their bytes; what arrives is then measured, asked for again and decoded.
#include "format/container/ContainerItemServer.h"
#include "format/container/ImageContainer.h"
#include "format/og3/OG3ImageReader.h"
#include "image/RegionDecoder.h"
#include "image/SceneBuffer.h"
#include "quiblet/docimage/DocumentImageItem.h"
#include "quiblet/document/ChunkStream.h"
#include "quiblet/document/DocumentChunks.h"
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

namespace {

enum Mode { kHeaderAnswer, kDataAnswer, kLateHeaderAnswer, kModes };

// The real exchange, the same for every input: the first header request, its answer, the data
// request that follows and its answer.
struct Exchange {
    std::vector<uint8_t> header, lengths, data, bytes;
};

const Exchange& realExchange()
{
    static const Exchange exchange = [] {
        Exchange e;
        Client client;
        if (!client.ready)
            return e;
        e.header = client.request(false);
        e.lengths = serve(&e.header);
        auto request = memoryStreamOf(e.header);
        auto answer = memoryStreamOf(e.lengths);
        client.item->importAnswer(*request, *answer);
        e.data = client.request(true);
        e.bytes = serve(&e.data);
        return e;
    }();
    return exchange;
}

void importInto(Client& client, const std::vector<uint8_t>& request, const std::vector<uint8_t>& answer)
{
    auto requestStream = memoryStreamOf(request);
    auto answerStream = memoryStreamOf(answer);
    client.item->importAnswer(*requestStream, *answerStream);
}

std::vector<uint8_t> seedOf(Mode mode, std::vector<uint8_t> answer)
{
    answer.insert(answer.begin(), uint8_t(mode));
    return answer;
}

// The header answer with its packets stored as they are rather than deflated, so that mutations
// reach the packets' lengths instead of breaking the compressed stream.
std::vector<uint8_t> uncompressed(const std::vector<uint8_t>& answer)
{
    auto in = memoryStreamOf(answer);
    ChunkReader reader(in.get());
    CompressedBlobChunk chunk;
    if (reader.open() != 0 || reader.type() != CHUNK_COMPRESSED_BLOB || reader.readContent(chunk) != 0 ||
        chunk.data() == nullptr)
        return answer;
    CompressedBlobChunk plain(chunk.id(), chunk.data(), false);
    return QVFuzz::documentOf({&plain});
}

} // namespace

QV_FUZZ_SEEDS(writeSeeds)
{
    const Exchange& e = realExchange();
    if (e.header.empty())
        return;
    seeds.add("header-answer", seedOf(kHeaderAnswer, e.lengths));
    seeds.add("plain-header-answer", seedOf(kHeaderAnswer, uncompressed(e.lengths)));
    seeds.add("data-answer", seedOf(kDataAnswer, e.bytes));
    seeds.add("late-header-answer", seedOf(kLateHeaderAnswer, uncompressed(e.lengths)));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    Client client;
    if (!client.ready)
        return 0;
    const Exchange& e = realExchange();
    const Mode mode = Mode(data[0] % kModes);
    // Data answers rely on the lengths of an earlier header answer; a late header answer finds
    // the data in place as well.
    if (mode != kHeaderAnswer)
        importInto(client, e.header, e.lengths);
    if (mode == kLateHeaderAnswer)
        importInto(client, e.data, e.bytes);
    const std::vector<uint8_t> request = mode == kLateHeaderAnswer ? e.header : client.request(mode == kDataAnswer);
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
