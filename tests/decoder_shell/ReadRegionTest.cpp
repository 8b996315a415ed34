// ReadRegion of the Ondril decoder object over a painted image: levels, rectangles, output
// layouts, the background outside the image, progress, and bad requests, which must never
// write outside the memory the request describes.
#include "convert/ColorConverterFactories.h"
#include "decoder_shell/RegionRead.h"
#include "decoder_shell/com/ComObjectRoot.h"
#include "image/ImageStatus.h"
#include "support/QVUtilException.h"
#include "tests/decoder_shell/ScriptedOndrilDecoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <atomic>
#include <limits>
#include <thread>

using namespace Quorvel;
using namespace QVTest;

namespace {

// Each side of a HostBuffer carries this many guard bytes, so a write that runs before or past the
// request's memory lands in a guard and fails guardsIntact.
constexpr size_t GUARD = 64;
// The guard fill must differ from UNWRITTEN so that damage to a guard cannot pass as an untouched
// buffer byte, and the reverse.
constexpr uint8_t GUARD_BYTE = 0xA5;
constexpr uint8_t UNWRITTEN = 0x5A;

// Host memory with guard bytes on both sides.
struct HostBuffer {
    // The vector holds size + 2 * GUARD bytes of GUARD_BYTE, and then the middle size bytes are
    // set to UNWRITTEN; for a size of 24 that is 152 bytes, with bytes 64 to 87 UNWRITTEN.
    explicit HostBuffer(size_t size) : bytes(size + 2 * GUARD, GUARD_BYTE), size(size)
    {
        std::memset(data(), UNWRITTEN, size);
    }
    // The address handed to ReadRegion as pixelBuffer, just past the leading guard.
    uint8_t* data() { return bytes.data() + GUARD; }
    // One loop checks both guard runs: index i of the leading run and index GUARD + size + i of
    // the trailing run.
    bool guardsIntact() const
    {
        for (size_t i = 0; i < GUARD; ++i)
            if (bytes[i] != GUARD_BYTE || bytes[GUARD + size + i] != GUARD_BYTE)
                return false;
        return true;
    }
    // True only if every buffer byte still holds UNWRITTEN and both guards are intact; a write
    // that happens to store UNWRITTEN itself goes unseen.
    bool untouched()
    {
        for (size_t i = 0; i < size; ++i)
            if (data()[i] != UNWRITTEN)
                return false;
        return guardsIntact();
    }
    std::vector<uint8_t> bytes;
    size_t size;
};

// RGB and BGR both put three 8-bit samples in each pixel, with their bands in opposite byte order;
// GREY puts one sample in each pixel.
enum Layout { RGB, BGR, GREY };

// A request for a rectangle at a magnification into 8-bit memory of the layout, each row
// padded by `padding` bytes.
ImageRequest makeRequest(double x, double y, double width, double height, double magnification, Layout layout,
                         int32_t padding)
{
    // Value-initialised, so fields the helper never sets, such as pixelBuffer and complete, start
    // at zero.
    ImageRequest r{};
    r.x = x;
    r.y = y;
    r.width = width;
    r.height = height;
    r.magnification = magnification;
    r.size = sizeof(ImageRequest);
    // A successful read leaves state at 3, which ReadsAtEachMagnificationInEachLayout checks.
    r.state = 1;
    ImageRequestFormat& f = r.format;
    f.colorSpace = layout == GREY ? COLOR_SPACE_GRAY : COLOR_SPACE_RGB;
    f.colorBands = layout == GREY ? 1 : 3;
    f.bandsPerPixel = f.colorBands;
    f.sampleCode = REQUEST_SAMPLE_UINT8;
    f.interleave = INTERLEAVE_PIXEL;
    f.rowAlignment = 1;
    f.bitsPerSample = 8;
    for (int i = 0; i < 3; ++i)
        f.bandOffsets[i] = layout == BGR ? 2 - i : i;
    // The width is rounded to whole columns, so 9.2 gives 9. The stride is columns × samples +
    // padding: width 17 in BGR with padding 3 gives 54. A negative, NaN or huge width gives a
    // stride of 0, because every comparison with NaN is false.
    const double columns = std::floor(width + 0.5);
    f.rowStride = columns >= 0 && columns < 1e6 ? int32_t(columns) * f.bandsPerPixel + padding : 0;
    return r;
}

size_t bufferSize(const ImageRequest& r)
{
    // The stride times the rounded height; a 40 × 30 RGB request with no padding needs 120 × 30 =
    // 3600 bytes.
    return size_t(r.format.rowStride) * size_t(std::floor(r.height + 0.5));
}

// Each test starts with converter factories registered and a ScriptedOndrilDecoder already opened
// over the scripted image bytes; TearDown undoes both in reverse order.
class ReadRegionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerColorConverterFactories();
        open();
    }
    void TearDown() override
    {
        close();
        unregisterColorConverterFactories();
        // Every COM object the test made, including those made by open(), must have been released
        // by now.
        EXPECT_EQ(liveObjectCount(), 0);
    }

    void open(ReaderScript script = {})
    {
        // The previous decoder and source are released first, so a test can reopen with its own
        // script in place of the one SetUp opened.
        close();
        decoder = new ScriptedOndrilDecoder(script);
        const std::vector<uint8_t> bytes = scriptedImageBytes();
        source = HostContentSource::create("", &bytes);
        decoder->decoder()->SetSource(source);
        // An ASSERT inside this void helper returns only from open, not from the test that called
        // it.
        ASSERT_EQ(decoder->decoder()->Open(), S_OK);
    }
    void close()
    {
        // The decoder object is released rather than deleted; the PaintedRegionDecoder it owns
        // goes with it, so the pointer is cleared below.
        if (decoder)
            decoder->ComObjectRoot::Release();
        if (source)
            source->Release();
        decoder = nullptr;
        source = nullptr;
    }

    // Points the request at the host buffer and then calls ReadRegion; mode 1 is the default, and
    // the sink is optional.
    HRESULT read(ImageRequest& r, HostBuffer& memory, int mode = 1, IProgressSink* sink = nullptr)
    {
        r.pixelBuffer = memory.data();
        return decoder->decoder()->ReadRegion(&r, mode, sink);
    }

    ScriptedOndrilDecoder* decoder = nullptr;
    HostContentSource* source = nullptr;
};

// Each table row gives the level and the inclusive rectangle, in level pixels, that a request maps
// to. At magnification 0.5, x 4 and width 10 give columns 4 to 13 at level 1. The level follows
// ceil(-log2 m): 0.75 gives 1, 2 gives -1, 128 gives -7 and 2^-200 gives 200.
TEST(RequestToLevelAndRect, LevelsAndRectangles)
{
    struct Case {
        double x, y, width, height, magnification;
        int32_t level;
        ImageRect rect;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0, 0, 10, 5, 1.0, 0, {0, 0, 0, 9, 4, 0}},
        {4, 2, 10, 5, 0.5, 1, {4, 2, 0, 13, 6, 0}},
        {0, 0, 1, 1, 0.25, 2, {0, 0, 0, 0, 0, 0}},
        {0, 0, 8, 8, 2.0, -1, {0, 0, 0, 7, 7, 0}},
        {0, 0, 8, 8, 0.75, 1, {0, 0, 0, 7, 7, 0}},
        {0.9, 0, 9.2, 1, 1.0, 0, {0, 0, 0, 9, 0, 0}},
        {-3.5, -1, 4, 2, 1.0, 0, {-3, -1, 0, 0, 0, 0}},
        {0, 0, 0, 0, 1.0, 0, {0, 0, 0, -1, -1, 0}},
        {0, 0, 1, 1, std::ldexp(1.0, -200), 200, {0, 0, 0, 0, 0, 0}},
        {0, 0, 1, 1, 128.0, -7, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        ImageRequest r = makeRequest(c.x, c.y, c.width, c.height, c.magnification, RGB, 0);
        ImageRect rect;
        // Starting the level at 99 makes a call that never sets it fail the level check.
        int32_t level = 99;
        const int32_t height = requestToLevelAndRect(r, rect, level);
        // The returned count must equal the rectangle's height; the 0 × 0 row ends one before its
        // start.
        EXPECT_EQ(height, int32_t(rect.height()));
        EXPECT_EQ(level, c.level) << c.magnification;
        EXPECT_EQ(rect, c.rect) << c.x << " " << c.width;
    }
    // Magnifications that select no level land outside the levels a request may use.
    for (double m : {0.0, -1.0, nan, inf, -inf, 1e-300}) {
        ImageRequest r = makeRequest(0, 0, 1, 1, m, RGB, 0);
        ImageRect rect;
        int32_t level = 0;
        requestToLevelAndRect(r, rect, level);
        // Under the table's rule, 1e-300 would give level 997; zero, negative, NaN and infinite
        // magnifications must also come out outside the allowed range.
        EXPECT_TRUE(level < MIN_REQUEST_LEVEL || level > MAX_REQUEST_LEVEL) << m;
    }
    // Negative sizes and coordinates that no integer holds.
    for (const Case& c : {Case{0, 0, -2, 1, 1, 0, {}}, Case{0, 0, 1, -1.5, 1, 0, {}}, Case{1e12, 0, 1, 1, 1, 0, {}},
                          Case{nan, 0, 1, 1, 1, 0, {}}, Case{0, 0, inf, 1, 1, 0, {}}}) {
        ImageRequest r = makeRequest(c.x, c.y, c.width, c.height, 1.0, RGB, 0);
        ImageRect rect;
        int32_t level = 0;
        try {
            requestToLevelAndRect(r, rect, level);
            ADD_FAILURE() << c.x << " " << c.width << " " << c.height;
        } catch (const QVUtilException& e) {
            EXPECT_EQ(e.code(), QV_STS_BAD_REGION);
        }
    }
}

TEST_F(ReadRegionTest, ReadsAtEachMagnificationInEachLayout)
{
    struct Case {
        double x, y, width, height, magnification;
        Layout layout;
        int32_t padding;
    };
    const Case cases[] = {
        {0, 0, 40, 30, 1.0, RGB, 0},    {3, 5, 17, 9, 1.0, BGR, 3},  {0, 0, 20, 15, 0.5, RGB, 1},
        {2, 1, 7, 6, 0.5, GREY, 2},     {0, 0, 10, 8, 0.25, BGR, 0}, {1, 1, 3, 2, 0.25, GREY, 0},
        {10, 20, 30, 25, 2.0, RGB, 5},  {0, 0, 80, 60, 2.0, GREY, 4}, {4, 4, 5, 5, 0.75, RGB, 0},
    };
    // Each case reads one rectangle and compares every pixel with the painted image at the level
    // the magnification selects, and checks that the padding bytes are never written.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "m " << c.magnification << " layout " << c.layout << " at " << c.x << ","
                                        << c.y);
        ImageRequest r = makeRequest(c.x, c.y, c.width, c.height, c.magnification, c.layout, c.padding);
        HostBuffer memory(bufferSize(r));
        ASSERT_EQ(read(r, memory), S_OK);
        EXPECT_EQ(r.complete, 1);
        EXPECT_EQ(r.state, 3);
        EXPECT_TRUE(memory.guardsIntact());
        // The level is the same ceil(-log2 m) rule: 0.75 gives 1, 2 gives -1. regionDecoder is the
        // decoder the factory built most recently.
        const int32_t level = int32_t(std::ceil(-std::log2(c.magnification)));
        EXPECT_EQ(decoder->regionDecoder->level(), level);
        const int32_t bands = c.layout == GREY ? 1 : 3;
        for (int32_t y = 0; y < int32_t(c.height); ++y) {
            const uint8_t* row = memory.data() + size_t(y) * r.format.rowStride;
            for (int32_t x = 0; x < int32_t(c.width); ++x) {
                // c.x and c.y are already in pixels of the chosen level, so a pixel's source
                // position is simply the offset plus the loop index.
                const int32_t ix = int32_t(c.x) + x, iy = int32_t(c.y) + y;
                const uint8_t* p = row + x * bands;
                if (c.layout == GREY) {
                    // Grey output must lie within 1 of 0.1 × band 2 + 0.6 × band 1 + 0.3 × band 0.
                    const double grey = 0.1 * paintedSample(ix, iy, 2, level) + 0.6 * paintedSample(ix, iy, 1, level) +
                                        0.3 * paintedSample(ix, iy, 0, level);
                    ASSERT_NEAR(p[0], grey, 1.0) << x << "," << y;
                } else {
                    for (int32_t b = 0; b < 3; ++b)
                        ASSERT_EQ(p[r.format.bandOffsets[b]], paintedSample(ix, iy, b, level)) << x << "," << y;
                }
            }
            // Padding is the host's: never written.
            for (int32_t i = int32_t(c.width) * bands; i < r.format.rowStride; ++i)
                ASSERT_EQ(row[i], UNWRITTEN);
        }
    }
}

TEST_F(ReadRegionTest, OutsideTheImageHoldsTheBackground)
{
    // The reader's default data of 7, 8, 9 is what the read must put outside the image.
    open(ReaderScript{.configure = [](QuorvelTest::FakeImageReader& r) { r.setDefaultData({7, 8, 9}); }});
    // Past the right and bottom edges of the half-size image (20 x 15).
    ImageRequest r = makeRequest(16, 12, 8, 6, 0.5, RGB, 0);
    HostBuffer memory(bufferSize(r));
    ASSERT_EQ(read(r, memory), S_OK);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            const uint8_t* p = memory.data() + y * r.format.rowStride + x * 3;
            // At level 1 the image is 20 × 15, so columns 16 to 19 of rows 12 to 14 are painted (4
            // × 3 pixels); every other pixel must hold 7 + b.
            const bool inside = 16 + x < 20 && 12 + y < 15;
            for (int32_t b = 0; b < 3; ++b)
                ASSERT_EQ(p[b], inside ? paintedSample(16 + x, 12 + y, b, 1) : uint8_t(7 + b)) << x << "," << y;
        }
    EXPECT_TRUE(memory.guardsIntact());
}

TEST_F(ReadRegionTest, ProgressAndModes)
{
    struct Case {
        int mode;
        double width;
        double magnification;
        HRESULT expected;
        std::vector<std::string> events;
    };
    // Mode 1 reports begin, progress 0, progress 100 and end 1. Modes 0 and -1 report only begin
    // and end, leave the memory untouched and leave complete at 0. A failing read still reports
    // begin and end; with magnification 2^-200 it fails after progress 0.
    const Case cases[] = {
        {1, 4, 1.0, S_OK, {"begin", "progress 0", "progress 100", "end 1"}},
        {0, 4, 1.0, S_OK, {"begin", "end 1"}},
        {-1, 4, 1.0, S_OK, {"begin", "end 1"}},
        {1, -2, 1.0, E_FAIL, {"begin", "progress 0", "progress 100", "end 1"}},
        {1, 4, std::ldexp(1.0, -200), E_FAIL, {"begin", "progress 0", "end 1"}},
    };
    for (const Case& c : cases) {
        ImageRequest r = makeRequest(0, 0, c.width, 2, c.magnification, RGB, 0);
        // makeRequest gives a stride of 0 for width -2, so the stride is set to 12 here; that way
        // the negative-width case fails on its width and not on its stride.
        r.format.rowStride = 12;
        HostBuffer memory(24);
        RecordingProgressSink sink;
        EXPECT_EQ(read(r, memory, c.mode, &sink), c.expected);
        EXPECT_EQ(sink.events, c.events);
        if (c.mode <= 0) {
            EXPECT_TRUE(memory.untouched());
            EXPECT_EQ(r.complete, 0);
        }
    }
}

TEST_F(ReadRegionTest, BadRequestsFailWithoutWritingOutsideTheBuffer)
{
    struct Case {
        const char* name;
        void (*change)(ImageRequest&);
        HRESULT expected;
        bool nothingWritten;
    };
    // Each case changes one field of a valid 4 × 2 RGB request (stride 12, 24 bytes). The guards
    // must hold in every case. The nothingWritten cases must also leave every buffer byte
    // unwritten. Interleave 7 is read as pixel interleave, and a rectangle off the image still
    // succeeds.
    const Case cases[] = {
        {"magnification 0", [](ImageRequest& r) { r.magnification = 0; }, E_FAIL, true},
        {"negative magnification", [](ImageRequest& r) { r.magnification = -0.5; }, E_FAIL, true},
        {"magnification NaN", [](ImageRequest& r) { r.magnification = std::nan(""); }, E_FAIL, true},
        {"infinite magnification", [](ImageRequest& r) { r.magnification = HUGE_VAL; }, E_FAIL, true},
        {"magnification 2^-200", [](ImageRequest& r) { r.magnification = std::ldexp(1.0, -200); }, E_FAIL, true},
        {"negative width", [](ImageRequest& r) { r.width = -2; }, E_FAIL, true},
        {"x beyond integers", [](ImageRequest& r) { r.x = 1e300; }, E_FAIL, true},
        {"x not a number", [](ImageRequest& r) { r.x = std::nan(""); }, E_FAIL, true},
        {"stride shorter than a row", [](ImageRequest& r) { r.format.rowStride = 11; }, E_FAIL, true},
        {"no stride", [](ImageRequest& r) { r.format.rowStride = 0; }, E_FAIL, true},
        {"negative stride", [](ImageRequest& r) { r.format.rowStride = -12; }, E_FAIL, true},
        {"band offset past the pixel", [](ImageRequest& r) { r.format.bandOffsets[1] = 3; }, E_FAIL, true},
        {"negative band offset", [](ImageRequest& r) { r.format.bandOffsets[2] = -1; }, E_FAIL, true},
        {"fewer samples than offsets", [](ImageRequest& r) { r.format.bandsPerPixel = 2; }, E_FAIL, true},
        {"no samples per pixel", [](ImageRequest& r) { r.format.bandsPerPixel = 0; }, E_FAIL, true},
        {"unknown interleave: pixel", [](ImageRequest& r) { r.format.interleave = 7; }, S_OK, false},
        {"unknown colour space", [](ImageRequest& r) { r.format.colorSpace = 77; }, E_FAIL, true},
        {"rectangle off the image", [](ImageRequest& r) { r.x = 500; }, S_OK, false},
        {"fractional rectangle one pixel wider", [](ImageRequest& r) { r.x = 0.9; r.width = 4.2; }, S_OK, false},
        {"no pixel buffer", [](ImageRequest& r) { r.pixelBuffer = nullptr; }, QV_E_NO_PIXEL_BUFFER, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageRequest r = makeRequest(0, 0, 4, 2, 1.0, RGB, 0);
        HostBuffer memory(bufferSize(r));
        // The buffer is set before the change so the no-buffer case can null it, which is why
        // ReadRegion is called directly rather than through read().
        r.pixelBuffer = memory.data();
        c.change(r);
        EXPECT_EQ(decoder->decoder()->ReadRegion(&r, 1, nullptr), c.expected);
        EXPECT_TRUE(memory.guardsIntact());
        if (c.nothingWritten) {
            EXPECT_TRUE(memory.untouched());
        }
    }
    // A null request fails with E_INVALIDARG.
    EXPECT_EQ(decoder->decoder()->ReadRegion(nullptr, 1, nullptr), E_INVALIDARG);
}

// A request the read refuses fails before the first byte of the host's memory is written,
// also where the background would first fill the part left of the image; the same object then
// reads the next request right.
TEST_F(ReadRegionTest, RefusedRequestsLeaveTheMemoryAlone)
{
    // The default data makes the background visible, which the second half of each case needs.
    open(ReaderScript{.configure = [](QuorvelTest::FakeImageReader& r) { r.setDefaultData({7, 8, 9}); }});
    struct Case {
        const char* name;
        void (*change)(ImageRequest&);
    };
    // Rows of 4 pixels, one run or one plane of rows per band.
    static const auto lines = [](ImageRequest& r, int32_t samplesPerPixel) {
        r.format.interleave = INTERLEAVE_LINE;
        r.format.bandsPerPixel = samplesPerPixel;
        r.format.bandOffsets[1] = 4;
        r.format.bandOffsets[2] = 8;
    };
    // Band interleave: planes of 2 rows, each 4 bytes wide, so the planes lie 8 bytes apart.
    static const auto planes = [](ImageRequest& r, int32_t samplesPerPixel) {
        r.format.interleave = INTERLEAVE_BAND;
        r.format.bandsPerPixel = samplesPerPixel;
        r.format.rowStride = 4;
        r.format.bandOffsets[1] = 8;
        r.format.bandOffsets[2] = 16;
    };
    const Case cases[] = {
        {"line interleave, three samples per pixel", [](ImageRequest& r) { lines(r, 3); }},
        {"line interleave, no samples per pixel", [](ImageRequest& r) { lines(r, 0); }},
        {"band interleave, three samples per pixel", [](ImageRequest& r) { planes(r, 3); }},
        {"no converter to the colour space",
         [](ImageRequest& r) {
             r.format.colorSpace = COLOR_SPACE_YIQK;
             r.format.colorBands = r.format.bandsPerPixel = 4;
             r.format.bandOffsets[3] = 3;
             r.format.rowStride = 16;
         }},
        {"unknown colour space", [](ImageRequest& r) { r.format.colorSpace = 77; }},
    };
    // x = -2 starts the rectangle left of the image, where the background would be written first;
    // x = 1 starts inside the image.
    for (double x : {-2.0, 1.0}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " at x " << x);
            ImageRequest r = makeRequest(x, 1, 4, 2, 1.0, RGB, 0);
            c.change(r);
            HostBuffer memory(64);
            EXPECT_EQ(read(r, memory), E_FAIL);
            EXPECT_TRUE(memory.untouched());
            EXPECT_EQ(r.complete, 0);

            // A valid request on the same object must then read correctly, with the two columns
            // left of the image holding 7 + b.
            ImageRequest good = makeRequest(x, 1, 4, 2, 1.0, RGB, 0);
            HostBuffer pixels(bufferSize(good));
            ASSERT_EQ(read(good, pixels), S_OK);
            for (int32_t y = 0; y < 2; ++y)
                for (int32_t i = 0; i < 4; ++i) {
                    const int32_t ix = int32_t(x) + i;
                    for (int32_t b = 0; b < 3; ++b)
                        ASSERT_EQ(pixels.data()[y * 12 + i * 3 + b],
                                  ix < 0 ? uint8_t(7 + b) : paintedSample(ix, 1 + y, b, 0))
                            << i << "," << y;
                }
        }
    }
}

TEST_F(ReadRegionTest, FailuresInsideTheReadEndThePipeline)
{
    ImageRequest r = makeRequest(0, 0, 4, 2, 1.0, RGB, 0);
    HostBuffer memory(bufferSize(r));
    // The painted decoder throws with this code during decoding. The read must turn the throw into
    // E_FAIL and still end the pipeline once, so begins and ends are both 1.
    decoder->regionDecoder->throwOnDecode = 13006;
    EXPECT_EQ(read(r, memory), E_FAIL);
    EXPECT_EQ(r.complete, 0);
    EXPECT_EQ(decoder->regionDecoder->begins, 1);
    EXPECT_EQ(decoder->regionDecoder->ends, 1);
    // r is reused: read() sets its pixelBuffer again, and with the throw switched off the next
    // read succeeds and ends a second time.
    decoder->regionDecoder->throwOnDecode = 0;
    EXPECT_EQ(read(r, memory), S_OK);
    EXPECT_EQ(decoder->regionDecoder->ends, 2);
}

TEST_F(ReadRegionTest, LevelTheDecoderCannotTakeIsRefused)
{
    struct Case {
        bool acceptsLevel;
        bool acceptsNegativeLevel;
        double magnification;
        HRESULT expected;
    };
    // With negative levels refused, magnification 2 (level -1) fails while 0.5 (level 1) reads.
    // With levels refused, 1.0 (level 0) still reads and 0.5 (level 1) fails.
    const Case cases[] = {
        {true, false, 2.0, E_FAIL}, {true, false, 0.5, S_OK}, {false, false, 1.0, S_OK}, {false, false, 0.5, E_FAIL}};
    for (const Case& c : cases) {
        ReaderScript script;
        script.acceptsLevel = c.acceptsLevel;
        script.acceptsNegativeLevel = c.acceptsNegativeLevel;
        // Each case reopens the object so its script reaches the newly built reader.
        open(script);
        ImageRequest r = makeRequest(0, 0, 4, 2, c.magnification, RGB, 0);
        HostBuffer memory(bufferSize(r));
        EXPECT_EQ(read(r, memory), c.expected) << c.magnification;
        if (FAILED(c.expected)) {
            EXPECT_TRUE(memory.untouched());
        }
    }
}

TEST_F(ReadRegionTest, RequestsDifferingFromTheDecodersFormat)
{
    // Every format field is accepted in any value (flags 0xCF03) except the row alignment,
    // which no flag covers; without a buffer the call only reports.
    ImageRequest r = makeRequest(0, 0, 4, 2, 1.0, BGR, 0);
    r.pixelBuffer = nullptr;
    EXPECT_EQ(decoder->decoder()->ReadRegion(&r, 1, nullptr), QV_E_NO_PIXEL_BUFFER);
    // The call leaves the request's band offsets as given: band 0 still at byte 2.
    EXPECT_EQ(r.format.bandOffsets[0], 2);
}

TEST_F(ReadRegionTest, ThreadsReadingThroughOneObjectTakeTurns)
{
    // Each thread reads its own rectangle many times; the shared pipeline end must never mix
    // one read's region or level into another's.
    struct Job {
        double x, y, magnification;
    };
    // The magnifications 1, 0.5, 2 and 0.25 give levels 0, 1, -1 and 2, so each thread's level
    // differs from every other thread's.
    const Job jobs[] = {{0, 0, 1.0}, {3, 2, 0.5}, {5, 5, 2.0}, {1, 1, 0.25}};
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (const Job& job : jobs) {
        // Each thread takes its job by value and the fixture by reference, and calls read()
        // through the one shared decoder.
        threads.emplace_back([&, job] {
            for (int round = 0; round < 50; ++round) {
                ImageRequest r = makeRequest(job.x, job.y, 6, 4, job.magnification, RGB, 1);
                HostBuffer memory(bufferSize(r));
                const int32_t level = int32_t(std::ceil(-std::log2(job.magnification)));
                // A failed read, a damaged guard, or any sample that differs from the painted
                // image at the thread's own level counts as wrong.
                if (read(r, memory) != S_OK || !memory.guardsIntact()) {
                    ++wrong;
                    continue;
                }
                for (int32_t y = 0; y < 4; ++y)
                    for (int32_t x = 0; x < 6; ++x)
                        for (int32_t b = 0; b < 3; ++b)
                            if (memory.data()[y * r.format.rowStride + x * 3 + b] !=
                                paintedSample(int32_t(job.x) + x, int32_t(job.y) + y, b, level))
                                ++wrong;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(ReadRegionTest, BeforeOpenFails)
{
    // The fresh object never gets a source and is never opened; it is released by hand because
    // TearDown only releases the fixture's decoder.
    auto* fresh = new ScriptedOndrilDecoder;
    ImageRequest r = makeRequest(0, 0, 4, 2, 1.0, RGB, 0);
    HostBuffer memory(bufferSize(r));
    r.pixelBuffer = memory.data();
    RecordingProgressSink sink;
    EXPECT_EQ(fresh->decoder()->ReadRegion(&r, 1, &sink), E_FAIL);
    EXPECT_TRUE(sink.events.empty());
    EXPECT_TRUE(memory.untouched());
    fresh->ComObjectRoot::Release();
}

TEST(RequestBufferBytes, LayoutsAndTheirMemory)
{
    struct Case {
        int32_t interleave;
        int32_t colorSpace;
        int32_t samplesPerPixel;
        int32_t stride;
        std::vector<int32_t> offsets;
        int64_t width, height;
        int64_t expected; // -1: refused
    };
    // The pixel rows need stride ≥ width × samples: 4 × 3 = 12 gives 24 bytes for 2 rows, and 15 <
    // 16 is refused. A line layout needs every band's run to fit in the stride, so an offset of 9
    // is refused. A band layout needs stride ≥ width, and its planes end at 16 + 4 × 2 = 24 bytes.
    const Case cases[] = {
        {INTERLEAVE_PIXEL, COLOR_SPACE_RGB, 3, 12, {0, 1, 2}, 4, 2, 24},
        {INTERLEAVE_PIXEL, COLOR_SPACE_RGB, 4, 16, {2, 1, 0}, 4, 2, 32},
        {INTERLEAVE_PIXEL, COLOR_SPACE_RGB, 4, 15, {2, 1, 0}, 4, 2, -1},
        {INTERLEAVE_PIXEL, COLOR_SPACE_RGB, 3, 12, {0, 1, 3}, 4, 2, -1},
        {INTERLEAVE_PIXEL, COLOR_SPACE_GRAY, 1, 5, {0}, 4, 3, 15},
        {INTERLEAVE_LINE, COLOR_SPACE_RGB, 1, 12, {0, 4, 8}, 4, 2, 24},
        {INTERLEAVE_LINE, COLOR_SPACE_RGB, 1, 12, {0, 4, 9}, 4, 2, -1},
        {INTERLEAVE_BAND, COLOR_SPACE_RGB, 1, 4, {0, 8, 16}, 4, 2, 24},
        {INTERLEAVE_BAND, COLOR_SPACE_RGB, 1, 3, {0, 8, 16}, 4, 2, -1},
        {INTERLEAVE_BAND, COLOR_SPACE_RGB, 1, 4, {0, -8, 16}, 4, 2, -1},
        // Pixels of line and band layouts lie one sample apart.
        {INTERLEAVE_LINE, COLOR_SPACE_RGB, 3, 12, {0, 4, 8}, 4, 2, -1},
        {INTERLEAVE_LINE, COLOR_SPACE_RGB, 0, 12, {0, 4, 8}, 4, 2, -1},
        {INTERLEAVE_BAND, COLOR_SPACE_RGB, 3, 4, {0, 8, 16}, 4, 2, -1},
        {5, COLOR_SPACE_RGB, 3, 12, {0, 1, 2}, 4, 2, -1},
    };
    for (const Case& c : cases) {
        ImageRequest r{};
        r.format.rowStride = c.stride;
        PixelProperties p(c.interleave, c.colorSpace, SAMPLE_TYPE_U8);
        p.setSamplesPerPixel(c.samplesPerPixel);
        p.setBandOffsets(c.offsets.data());
        try {
            // A refused case that returns instead of throwing fails here, since no byte count is
            // -1.
            EXPECT_EQ(int64_t(requestBufferBytes(r, p, c.width, c.height)), c.expected);
        } catch (const QVUtilException& e) {
            // A throw on a case that should be accepted fails here.
            EXPECT_EQ(c.expected, -1) << c.interleave << " " << c.stride;
            EXPECT_EQ(e.code(), QV_STS_BAD_REGION);
        }
    }
}

} // namespace
