// A JPEG tile from the input decoded into a scene buffer: the region's size, strip height and
// colour space come from the first four bytes, the file from the rest.
#include "convert/ColorConverterFactories.h"
#include "image/SceneBuffer.h"
#include "quiblet/client/JpegFileReader.h"
#include "support/QVUtilException.h"
#include "tools/fuzz/FuzzTarget.h"
#include "tools/writers/JpegTestWriter.h"

#include <vector>

using namespace Quorvel;

namespace {

struct TileInput {
    // The four leading input bytes, in field order.
    uint8_t width, height, stripHeight, colorSpace;
};

std::vector<uint8_t> seed(TileInput input, const JpegTestImage& image, const JpegWriteOptions& options = {})
{
    // The prefix bytes follow TileInput's field order, so take<TileInput> reads them back.
    std::vector<uint8_t> bytes = {input.width, input.height, input.stripHeight, input.colorSpace};
    const std::vector<uint8_t> file = writeJpeg(image, options);
    bytes.insert(bytes.end(), file.begin(), file.end());
    return bytes;
}

} // namespace

QV_FUZZ_SEEDS(writeSeeds)
{
    // {15, 11, 8, 0} gives a 16 x 12 grey region, exactly the size of the 16 x 12 pattern.
    seeds.add("grey", seed({15, 11, 8, 0}, jpegTestPattern(16, 12, 1)));
    seeds.add("rgb-wider", seed({19, 15, 0, 1}, jpegTestPattern(33, 16, 3)));
    seeds.add("rgb-progressive", seed({23, 7, 3, 1}, jpegTestPattern(24, 8, 3), {75, true}));
    seeds.add("cmyk", seed({9, 9, 4, 2}, jpegTestPattern(10, 10, 4)));
    seeds.add("two-components", seed({7, 7, 0, 1}, jpegTestPattern(8, 8, 2)));
    seeds.add("grey-taller", seed({7, 15, 5, 1}, jpegTestPattern(8, 40, 1), {50, true}));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Runs the registration once per process, on the first input.
    static const bool registered = (registerColorConverterFactories(), true);
    (void)registered;
    QVFuzz::InputReader in(data, size);
    // Inputs shorter than four bytes leave the missing fields zero.
    const auto input = in.take<TileInput>();
    const std::string path = QVFuzz::writeScratchFile(".jpg", in.rest(), in.restSize());
    if (path.empty())
        return 0;
    static const int32_t spaces[] = {COLOR_SPACE_GRAY, COLOR_SPACE_RGB, COLOR_SPACE_CMYK};
    // colorSpace % 3 picks grey, RGB or CMYK, so any byte value selects one.
    const PixelProperties properties(INTERLEAVE_PIXEL, spaces[input.colorSpace % 3], SAMPLE_TYPE_U8);
    // Adding 1 makes each side 1 to 256, never zero: byte 255 gives 256.
    const int32_t width = input.width + 1;
    const int32_t height = input.height + 1;
    // One byte per component: a 16 x 12 grey region needs 192 bytes, and RGB needs three times as
    // many.
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * properties.componentCount());
    SceneBuffer buffer(properties, pixels.data(), pixels.size());
    // Corners are inclusive, so the region ends at width - 1 and height - 1.
    buffer.setRegion(ImageRect(0, 0, 0, width - 1, height - 1, 0));
    buffer.setStripHeight(input.stripHeight);
    // Only QVUtilException is caught; any other exception still reaches the fuzzer.
    try {
        decodeJpegTile(QVFileSpec(path.c_str()), buffer);
    } catch (const QVUtilException&) {
    }
    return 0;
}
