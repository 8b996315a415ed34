// A message-list document as a client meets outside input: the first byte chooses what the
// rest is. 0: the cache file a source loads over a known schema; 1: a schema the source is
// built from; 2: an answer applied over a known schema. Whatever was accepted is then planned,
// tested for completeness, decoded at two levels, saved and loaded again.
#include "convert/ColorConverterFactories.h"
#include "format/og2/OG2ImageReader.h"
#include "image/SceneBuffer.h"
#include "quiblet/client/MessageListSource.h"
#include "quiblet/message/ResponseWriter.h"
#include "support/QVDynamicMemStream.h"
#include "tests/common/PatternPicture.h"
#include "tools/fuzz/FuzzTarget.h"
#include "tools/writers/ContainerBuilder.h"
#include "tools/writers/OG2ImageWriter.h"

#include <memory>

using namespace Quorvel;

namespace {

enum Mode : uint8_t { CACHE_FILE = 0, SCHEMA = 1, ANSWER = 2 };

constexpr uint32_t kWidth = 40, kHeight = 30;
// Small enough that a handful of answers evicts: eviction and reloading are exercised too.
constexpr unsigned kCapacity = 200;

std::vector<uint8_t> contentOf(QVDynamicMemStream& stream)
{
    return std::vector<uint8_t>(stream.data(), stream.data() + stream.size());
}

std::unique_ptr<QVDynamicMemStream> emptyStream()
{
    auto stream = std::make_unique<QVDynamicMemStream>();
    stream->initialize(4096);
    stream->open();
    return stream;
}

// The served image and what its server says: the schema, and the answer to a request for the
// whole image.
struct Served {
    Served()
    {
        registerColorConverterFactories();
        OG2WriteOptions options;
        options.levels = 2;
        options.blockWidth = options.blockHeight = 16;
        options.chunkWidth = options.chunkHeight = 8;
        options.dither = true;
        file = writeOG2File(QuorvelTest::patternPicture(kWidth, kHeight, 3), options);
        auto stream = memoryStreamOf(file);
        OG2ImageReader reader(stream.get(), nullptr, 5);
        ResponseWriter writer(reader, false);
        auto out = emptyStream();
        writer.writeSchema(*out);
        schema = contentOf(*out);

        MessageListSource source;
        auto schemaIn = memoryStreamOf(schema);
        source.parse(*schemaIn, kCapacity, ~0u);
        auto request = emptyStream();
        bool needed = false;
        source.writeRegionRequest(*request, ImageRect(0, 0, 0, kWidth - 1, kHeight - 1, 0), 0, needed);
        auto requestIn = memoryStreamOf(contentOf(*request));
        auto answerOut = emptyStream();
        writer.answer(*requestIn, *answerOut);
        answer = contentOf(*answerOut);
        auto answerIn = memoryStreamOf(answer);
        source.applyResponse(*requestIn, *answerIn);
        auto saved = emptyStream();
        source.save(*saved);
        cacheFile = contentOf(*saved);
    }
    std::vector<uint8_t> file, schema, answer, cacheFile;
};

const Served& served()
{
    static const Served s;
    return s;
}

std::vector<uint8_t> withMode(Mode mode, const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> input(1, mode);
    input.insert(input.end(), bytes.begin(), bytes.end());
    return input;
}

void decode(MessageListSource& source, int level)
{
    const ImageRect region(0, 0, 0, int32_t(kWidth >> level) - 1, int32_t(kHeight >> level) - 1, 0);
    PixelProperties properties(INTERLEAVE_PIXEL, COLOR_SPACE_RGB, SAMPLE_TYPE_U8);
    std::vector<uint8_t> pixels(size_t(region.width() * region.height() * 3));
    SceneBuffer buffer(properties, pixels.data(), pixels.size());
    buffer.setStripHeight(8);
    buffer.setRegion(ImageRect(0, 0, 0, int32_t(region.width()) - 1, int32_t(region.height()) - 1, 0));
    source.readRegion(buffer, region, level);
}

void exercise(MessageListSource& source)
{
    const ImageRect whole(0, 0, 0, kWidth - 1, kHeight - 1, 0);
    source.isComplete(whole, 0);
    auto request = emptyStream();
    bool needed = false;
    source.writeRegionRequest(*request, whole, 1, needed);
    decode(source, 0);
    decode(source, 1);
    auto saved = emptyStream();
    if (source.save(*saved) == 0) {
        auto again = memoryStreamOf(contentOf(*saved));
        source.load(*again);
    }
}

} // namespace

QV_FUZZ_SEEDS(writeSeeds)
{
    seeds.add("cache-file", withMode(CACHE_FILE, served().cacheFile));
    seeds.add("schema", withMode(SCHEMA, served().schema));
    seeds.add("answer", withMode(ANSWER, served().answer));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const Mode mode = Mode(data[0] % 3);
    auto input = memoryStreamOf(std::vector<uint8_t>(data + 1, data + size));
    MessageListSource source;
    if (mode == SCHEMA) {
        if (source.parse(*input, kCapacity, ~0u) == 0)
            exercise(source);
        return 0;
    }
    auto schema = memoryStreamOf(served().schema);
    if (source.parse(*schema, kCapacity, ~0u) != 0)
        return 0;
    if (mode == CACHE_FILE) {
        source.load(*input);
    } else {
        auto request = emptyStream();
        source.applyResponse(*request, *input);
    }
    exercise(source);
    return 0;
}
