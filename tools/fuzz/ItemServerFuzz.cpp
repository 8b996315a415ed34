// Item requests as a host makes them. The first input byte chooses the image served (bits 0-1)
// and the name's form (bit 2 set: the rest is the name as it stands; clear: the rest is the
// request's bytes, named in hexadecimal). An OG3 container and an older-generation file are
// asked through IItemAccess::GetItem of open decoder objects; a mosaic of an OG3 tile and an
// embedded older-generation tile, which the decoder object offers no item access for, through
// the item server holder attached to its reader, as the object would attach it.
#include "decoder_shell/OndrilDecoder.h"
#include "format/og2/OG2ImageReader.h"
#include "quiblet/document/DocumentChunks.h"
#include "quiblet/document/RunList.h"
#include "quiblet/message/ItemNames.h"
#include "quiblet/message/RequestPlanner.h"
#include "quiblet/message/TileCache.h"
#include "tests/decoder_shell/DecoderTestSupport.h"
#include "tools/fuzz/FuzzSeeds.h"
#include "tools/fuzz/FuzzTarget.h"
#include "tools/writers/ContainerBuilder.h"
#include "tools/writers/OG3ImageWriter.h"

#include <cstdlib>
#include <memory>

using namespace Quorvel;

namespace {

// The older-generation image served alone and embedded in the mosaic.
const OG3PixelImage& og2Image()
{
    static const OG3PixelImage image = QVFuzz::seedPixels(36, 28, 3);
    return image;
}

std::vector<uint8_t> servedFile(int kind)
{
    if (kind == 1)
        return QVFuzz::seedOG2File(og2Image(), 2);
    if (kind == 2)
        return QVFuzz::seedMosaicWithOG2Tile(og2Image(), 2);
    OG3WriteOptions options;
    options.levels = 2;
    options.blockSize = 8;
    options.geo = OG3GeoPlacement{10, 20, 50, -4, 1, 1};
    return writeOG3Container(QVFuzz::seedPixels(40, 24, 3), options);
}

// An open decoder object over each served file, kept for the whole run.
IItemAccess* itemsOf(int kind)
{
    static IItemAccess* items[2] = {};
    if (items[kind])
        return items[kind];
    IUnknown* object = nullptr;
    IImageDecoder* decoder = nullptr;
    if (FAILED(createOndrilDecoder(nullptr, reinterpret_cast<void**>(&object))) ||
        FAILED(object->QueryInterface(IID_IImageDecoder, reinterpret_cast<void**>(&decoder))))
        std::abort();
    object->Release();
    const std::vector<uint8_t> file = servedFile(kind);
    QVTest::HostContentSource* source = QVTest::HostContentSource::create("", &file);
    decoder->SetSource(source);
    source->Release();
    if (FAILED(decoder->Open()) ||
        FAILED(decoder->QueryInterface(IID_IItemAccess, reinterpret_cast<void**>(&items[kind]))))
        std::abort();
    decoder->Release();
    return items[kind];
}

// The mosaic's item as the decoder object's GetItem would make it of the name.
void askMosaic(const std::vector<uint8_t>& name)
{
    static QVFuzz::ServedFile server(servedFile(2));
    if (!server.serving())
        std::abort();
    std::vector<uint8_t> out;
    server.item(name, out);
}

// What a client asks of the older-generation image first: a region at level 1.
std::vector<uint8_t> og2Request()
{
    auto file = memoryStreamOf(servedFile(1));
    OG2ImageReader reader(file.get(), nullptr, 1);
    TileCache cache(1000, -1);
    auto out = memoryStreamOf({});
    planRegionRequest(*out, reader, cache, ImageRect(4, 2, 0, 30, 20, 0), 1);
    return contentOf(*out);
}

std::vector<uint8_t> seed(int kind, const std::vector<uint8_t>& request)
{
    std::vector<uint8_t> bytes{uint8_t(kind)};
    bytes.insert(bytes.end(), request.begin(), request.end());
    return bytes;
}

} // namespace

QV_FUZZ_SEEDS(writeSeeds)
{
    RunListWriter runs;
    runs.init(5, -1);
    runs.addRun(2, false);
    runs.addRun(500, true);
    runs.flush();
    const auto blocks = [&](uint32_t image, bool lengths) {
        SkipChunk version;
        PrecinctChunk lengthRequest(image, &runs);
        RunListChunk dataRequest(image, &runs);
        return QVFuzz::documentOf({&version, lengths ? static_cast<Chunk*>(&lengthRequest) : &dataRequest});
    };
    seeds.add("container-lengths", seed(0, blocks(0, true)));
    seeds.add("container-data", seed(0, blocks(0, false)));
    seeds.add("container-other-image", seed(0, blocks(3, true)));
    seeds.add("og2-region", seed(1, og2Request()));
    seeds.add("mosaic-og3-tile", seed(2, blocks(0, true)));
    auto list = memoryStreamOf(og2Request());
    ImageRequestChunk embedded(1, list.get());
    seeds.add("mosaic-og2-tile", seed(2, QVFuzz::documentOf({&embedded})));
    const std::string schema = "schema";
    for (int kind = 0; kind < 3; ++kind)
        seeds.add("schema-" + std::to_string(kind), seed(4 | kind, std::vector<uint8_t>(schema.begin(), schema.end())));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int kind = (data[0] & 3) % 3;
    std::vector<uint8_t> name(data + 1, data + size);
    if ((data[0] & 4) == 0) {
        auto request = memoryStreamOf(name);
        auto text = memoryStreamOf({});
        if (hexEncodeStream(*request, *text) != 0)
            return 0;
        name = contentOf(*text);
    }
    if (kind == 2) {
        askMosaic(name);
        return 0;
    }
    IItemAccess* items = itemsOf(kind);
    QVTest::HostByteBuffer* buffer = QVTest::HostByteBuffer::create(name.data(), name.size());
    IByteBuffer* out = nullptr;
    items->GetItem(buffer, &out);
    buffer->Release();
    if (out)
        out->Release();
    return 0;
}
