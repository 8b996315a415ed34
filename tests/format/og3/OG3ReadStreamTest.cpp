// The container's stream across region reads of a reader that does not keep it open: every
// read, also one that fails half-way, gives it back, and the next read still gives the pixels.
#include "format/og3/OG3ImageReader.h"

#include "tests/format/og3/OG3DecodeFixture.h"

#include <gtest/gtest.h>

using namespace Quorvel;
using namespace QuorvelTest;

namespace {

using OG3ReadStreamTest = ConverterScope;

class SwitchedInterrupt : public InterruptHook {
public:
    explicit SwitchedInterrupt(bool& on) : on_(on) {}
    int32_t isInterrupted() override { return on_ ? 1 : 0; }

private:
    bool& on_;
};

Decoded decodedAlone(const std::vector<uint8_t>& bytes, const ImageRect& region)
{
    auto stream = memoryStreamOf(bytes);
    OG3ImageReader reader(stream.get(), nullptr, true, 1);
    return decodeThrough(reader, region, 0);
}

} // namespace

// Interrupted in the middle of its strips, a read still closes the stream it opened.
TEST_F(OG3ReadStreamTest, AnInterruptedReadClosesTheStream)
{
    OG3WriteOptions options;
    options.blockSize = 4;
    const WrittenImage w = writeTestImage(30, 20, 1, options);
    const ImageRect whole(0, 0, 0, 29, 19, 0);
    auto stream = memoryStreamOf(w.bytes);
    bool interrupting = true;
    ProgressMonitor monitor(nullptr, std::make_unique<SwitchedInterrupt>(interrupting));
    OG3ImageReader reader(stream.get(), &monitor, false, 0);
    EXPECT_EQ(thrownCode([&] { decodeThrough(reader, whole, 0); }), 13017);
    EXPECT_FALSE(stream->isOpen());

    interrupting = false;
    EXPECT_EQ(decodeThrough(reader, whole, 0).samples, decodedAlone(w.bytes, whole).samples);
    EXPECT_FALSE(stream->isOpen());
}

// A mosaic read that fails at a tile whose block data do not read has another tile started
// already: the tile started gives the stream back too, and reading that tile alone still works.
TEST_F(OG3ReadStreamTest, AMosaicReadFailingAtATileClosesTheStream)
{
    const WrittenImage w = writeTestImage(16, 12, 1, OG3WriteOptions{});
    ContainerBuilder builder;
    for (int32_t index : {0, 1}) {
        BlockDataBody blocks = blockDataBodyOf(w, index);
        if (index == 1)
            blocks.layout = 99;
        builder.imageInfo(index, imageInfoBodyOf(w.record));
        builder.blockData(index, blocks, 1);
        builder.data(3, 0, index, geoRecordPayload(OG3GeoPlacement{16.0 * index, 11, 16.0 * index + 15, 0, 1, 1}));
    }
    auto stream = memoryStreamOf(builder.bytes());
    OG3ImageReader reader(stream.get(), nullptr, false, 0);
    ASSERT_EQ(reader.width(), 32);
    EXPECT_NE(thrownCode([&] { decodeThrough(reader, ImageRect(0, 0, 0, 31, 11, 0), 0); }), 0);
    EXPECT_FALSE(stream->isOpen());

    const ImageRect left(0, 0, 0, 15, 11, 0);
    EXPECT_EQ(decodeThrough(reader, left, 0).samples, decodedAlone(w.bytes, left).samples);
    EXPECT_FALSE(stream->isOpen());
}
