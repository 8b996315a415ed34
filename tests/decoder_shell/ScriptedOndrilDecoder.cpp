/*
 * Builds the fake top-level readers for ScriptedOndrilDecoder. The stream path and the file path
 * each read up to five leading bytes and pass them to build. build refuses short heads and heads
 * without the magic, then creates a ScriptedReader of the scripted size and flags. It also
 * installs a factory that makes a PaintedRegionDecoder and records it in regionDecoder. The
 * script's configure hook runs last, so it can override anything build set.
 */
#include "tests/decoder_shell/ScriptedOndrilDecoder.h"

#include "support/QVFileSpec.h"
#include "support/QVStream.h"
#include "support/QVUtilException.h"

#include <cstdio>
#include <cstring>

using namespace Quorvel;
using QuorvelTest::FakeImageReader;

namespace QVTest {

namespace {

class ScriptedReader : public FakeImageReader {
public:
    using FakeImageReader::FakeImageReader;
    bool og2Data = false;
    bool hasOG2Data() override { return og2Data; }
};

} // namespace

std::vector<uint8_t> scriptedImageBytes()
{
    // Twelve bytes, so build's five-byte minimum is met; the first four are the magic.
    return {'o', 'n', 'd', 'r', 3, 0, 26, 113, 1, 2, 3, 4};
}

ImageReader* ScriptedOndrilDecoder::createStreamReader(QVStream& stream, int32_t type)
{
    uint8_t head[5] = {};
    // Seeking to the start means the head is read from byte 0 whatever the stream's earlier
    // position.
    stream.seek(0, QV_SEEK_BEG);
    const uint32_t n = stream.read(head, sizeof head);
    ImageReader* reader = build(head, n, type);
    via = "stream";
    return reader;
}

ImageReader* ScriptedOndrilDecoder::createFileReader(const QVFileSpec& path, int32_t type)
{
    uint8_t head[5] = {};
    // A spec with no native path counts as a file that cannot be opened and throws 13002.
    std::FILE* file = path.nativePath() ? std::fopen(path.nativePath(), "rb") : nullptr;
    if (!file)
        throw QVUtilException(13002);
    const uint32_t n = uint32_t(std::fread(head, 1, sizeof head, file));
    std::fclose(file);
    ImageReader* reader = build(head, n, type);
    // via is set only after build returns, so a refused head leaves the previous value.
    via = "file";
    return reader;
}

ImageReader* ScriptedOndrilDecoder::build(const uint8_t* head, uint32_t size, int32_t type)
{
    // Fewer than five bytes throws 13006 before the magic is compared.
    if (size < 5)
        throw QVUtilException(13006);
    if (std::memcmp(head, "ondr", 4) != 0)
        throw QVUtilException(13021);
    readerType = type;
    ++readersBuilt;
    auto* reader = new ScriptedReader(script_.width, script_.height, 3, script_.levels);
    reader->og3 = script_.og3;
    reader->og2Data = script_.og2Data;
    reader->properties() = PixelProperties(INTERLEAVE_PIXEL, COLOR_SPACE_RGB, SAMPLE_TYPE_U8);
    const ReaderScript script = script_;
    // Each call of the factory replaces regionDecoder with the newest decoder; the copied script
    // supplies its size and level flags.
    reader->regionDecoderFactory = [this, script]() {
        regionDecoder = new PaintedRegionDecoder(script.width, script.height, script.acceptsLevel,
                                                 script.acceptsNegativeLevel);
        return regionDecoder;
    };
    if (script_.configure)
        script_.configure(*reader);
    return reader;
}

} // namespace QVTest
