// Older-generation images read through the Quiblet decoder at every level: the requests must
// cover the level the decoder draws, whose size rounds up at each halving, so that the last
// column and row of an odd-sized image are fetched like the others.
#include "tests/decoder_shell/FileItemAccess.h"
#include "tests/decoder_shell/QuibletDecoderFixture.h"

#include <memory>
#include <sstream>
#include <string>

namespace QVTest {

namespace {

struct LevelCase {
    double x, y;
    int32_t width, height;
    double magnification;
};

std::string describe(const LevelCase& c)
{
    std::ostringstream text;
    text << "(" << c.x << "," << c.y << ") " << c.width << " x " << c.height << " at " << c.magnification;
    return text.str();
}

// An image of the given size in 16 x 16 blocks of 8 x 8 chunks.
std::vector<uint8_t> og2File(uint32_t width, uint32_t height, int levels)
{
    OG2WriteOptions options;
    options.levels = levels;
    options.blockWidth = options.blockHeight = 16;
    options.chunkWidth = options.chunkHeight = 8;
    return writeOG2File(og2TestPixels(width, height, 3), options);
}

// The rectangles every level of a width x height image is read in: whole, its last column and
// its last row, at reduced levels, beyond the coarsest level and magnified.
std::vector<LevelCase> casesOf(int32_t width, int32_t height)
{
    std::vector<LevelCase> cases;
    for (const double m : {2.0, 1.0, 0.5, 0.25, 0.125}) {
        const auto w = int32_t(std::ceil(width * m)), h = int32_t(std::ceil(height * m));
        cases.push_back({0, 0, w, h, m});
        cases.push_back({double(w - 1), 0, 1, h, m});
        cases.push_back({0, double(h - 1), w, 1, m});
    }
    return cases;
}

} // namespace

class QuibletOG2LevelsTest : public QuibletDecoderTest {
protected:
    // Another file in place of the one served.
    void serveAnother(const std::vector<uint8_t>& bytes)
    {
        releaseObjects();
        items = nullptr;
        server = nullptr;
        serve(bytes);
    }

    // A client of a document of its own name, so that no cache of an earlier client serves it.
    HRESULT openFreshClient()
    {
        return openClient("http://maps.example/q?cat=levels&img=" + std::to_string(++documents_));
    }

    // The read through a fresh client in one mode-2 call, and polled in mode 1 through another,
    // against the server's direct read: the same bytes and complete where that read succeeds,
    // a failure where it fails, which it does below the smallest magnification only.
    void expectSameAsServerInBothModes(const LevelCase& c, double smallestMagnification)
    {
        SCOPED_TRACE(describe(c));
        Read direct(c.x, c.y, c.width, c.height, c.magnification);
        const HRESULT directResult = server->ReadRegion(&direct.request, 1, nullptr);
        EXPECT_EQ(SUCCEEDED(directResult), c.magnification >= smallestMagnification) << std::hex << directResult;
        for (const int mode : {2, 1}) {
            SCOPED_TRACE(mode);
            ASSERT_EQ(openFreshClient(), S_OK);
            Read streamed(c.x, c.y, c.width, c.height, c.magnification);
            const HRESULT hr =
                mode == 2 ? client->ReadRegion(&streamed.request, 2, nullptr) : pollUntilComplete(streamed);
            if (FAILED(directResult)) {
                EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
                continue;
            }
            ASSERT_EQ(hr, S_OK);
            EXPECT_EQ(streamed.request.complete, 1);
            EXPECT_EQ(streamed.memory, direct.memory);
        }
    }

    void expectEveryCaseSameAsServer(const std::vector<LevelCase>& cases, double smallestMagnification)
    {
        for (const LevelCase& c : cases)
            expectSameAsServerInBothModes(c, smallestMagnification);
    }

private:
    int documents_ = 0;
};

// At 0.125 the image has no level of its own: the direct read fails, and so must the client's.
TEST_F(QuibletOG2LevelsTest, TheLastColumnOfAReducedLevelIsFetched)
{
    serve(og2File(33, 30, 2));
    expectEveryCaseSameAsServer({{0, 0, 9, 8, 0.25},
                                 {8, 0, 1, 8, 0.25},
                                 {0, 0, 17, 15, 0.5},
                                 {16, 0, 1, 15, 0.5},
                                 {0, 7, 9, 1, 0.25},
                                 {0, 0, 5, 4, 0.125},
                                 {4, 0, 1, 4, 0.125},
                                 {32, 0, 1, 30, 1.0},
                                 {64, 0, 2, 60, 2.0}},
                                0.25);
}

TEST_F(QuibletOG2LevelsTest, OddSizesReadAsTheFileAtEveryLevel)
{
    const struct {
        uint32_t width, height;
        int levels;
    } images[] = {{33, 30, 2}, {47, 21, 3}, {17, 49, 3}, {35, 35, 1}};
    for (const auto& image : images) {
        SCOPED_TRACE(std::to_string(image.width) + "x" + std::to_string(image.height));
        serveAnother(og2File(image.width, image.height, image.levels));
        expectEveryCaseSameAsServer(casesOf(int32_t(image.width), int32_t(image.height)),
                                    std::ldexp(1.0, -image.levels));
    }
}

TEST_F(QuibletOG2LevelsTest, AnEmbeddedTileKeepsItsLastColumnAtReducedLevels)
{
    // The OG2 tile is 33 pixels wide at the mosaic's right edge: its last column is the
    // mosaic's. At 0.125 it is read at its coarsest level and reduced.
    WrittenMosaic mosaic = writeMosaic({{40, 30, 3, 0, 0}, {33, 30, 2, 40, 0}}, 3);
    mosaic.tiles[1] = embeddedAsOG2(mosaic.tiles[1], 2);
    mosaic.bytes = writeOG3Mosaic(mosaic.tiles);
    openServer(mosaic.bytes);
    items = FileItemAccess::create(mosaic.bytes);
    std::vector<LevelCase> cases;
    for (const double m : {0.5, 0.25, 0.125}) {
        const auto w = int32_t(std::ceil(mosaic.width * m)), h = int32_t(std::ceil(mosaic.height * m));
        const auto tileX = int32_t(std::ceil(40 * m));
        cases.push_back({0, 0, w, h, m});
        cases.push_back({double(tileX), 0, w - tileX, h, m});
        cases.push_back({double(w - 1), 0, 1, h, m});
    }
    // A mosaic reads beyond its tiles' levels.
    expectEveryCaseSameAsServer(cases, 0.0);
}

} // namespace QVTest
