/*
 * Tests exportGeoTiff, which writes a request's pixels as a TIFF and, when the source decoder
 * gives a georeference, a world file beside it. Each test builds an ImageRequest from pattern
 * pixels and passes it with a FakeDecoder to exportGeoTiff. It then checks the files on disk, the
 * world file's exact text or gdalinfo's reading of it. FakeDecoder's flags choose whether
 * IGeoReference is offered, whether it yields a georeference and whether GetImageInfo fails. Its
 * reference count shows that every interface the exporter takes is released again. The tests fix
 * how the .tif and .tfw names are formed, and that a failed export leaves no new TIFF or world
 * file behind.
 */
#include "export/ExportResult.h"
#include "export/PluginExports.h"
#include "tests/common/ExternalTool.h"
#include "tests/common/TemporaryDirectory.h"
#include "tests/export/ExportTestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>

using namespace Quorvel;
using namespace QVTest;

namespace {

// A host decoder with an image of several levels and, optionally, a georeference.
class FakeDecoder : public IImageDecoder, public IGeoReference {
public:
    // When false, QueryInterface refuses IID_IGeoReference, so the exporter sees a decoder with no
    // georeference interface at all.
    bool offersGeoReference = true;
    // When false, the interface is still offered but GetGeoReference fails with E_FAIL.
    bool georeferenced = true;
    // Makes GetImageInfo fail with E_FAIL before it touches its output.
    bool infoFails = false;
    GeoReference geo{1000.0, 2000.0, 0.5, 0.5};
    // Starts at 1 for the owner. Each successful QueryInterface and AddRef raises it, each Release
    // lowers it, and nothing is ever deleted, so a count back at 1 after an export means every
    // reference taken was released.
    int references = 1;

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        // IUnknown is answered with the IImageDecoder base, so both queries give the same pointer.
        if (iid == IID_IUnknown || iid == IID_IImageDecoder) {
            *out = static_cast<IImageDecoder*>(this);
        } else if (iid == IID_IGeoReference && offersGeoReference) {
            *out = static_cast<IGeoReference*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        ++references;
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++references); }
    ULONG Release() override { return static_cast<ULONG>(--references); }

    HRESULT GetImageInfo(ImageInfo* out) override
    {
        if (infoFails)
            return E_FAIL;
        *out = ImageInfo{};
        out->size = sizeof(ImageInfo);
        out->flags = 0xCF03;
        out->width = 4096;
        out->height = 4096;
        out->colorSpace = 0;
        out->bands = 3;
        out->bitsPerSample = 8;
        out->maxMagnification = 64.0;
        out->minMagnification = 1.0 / 16;
        return S_OK;
    }
    HRESULT ReadRegion(ImageRequest*, int, IProgressSink*) override { return E_NOTIMPL; }
    HRESULT SetSource(IContentSource*) override { return E_NOTIMPL; }
    HRESULT GetSource(IContentSource**) override { return E_NOTIMPL; }
    HRESULT Open() override { return E_NOTIMPL; }
    // Chained queries fall through to this object's own QueryInterface, reference counting
    // included.
    HRESULT QueryChained(REFIID iid, void** out) override { return QueryInterface(iid, out); }
    HRESULT InsertInner(IImageDecoder*) override { return E_NOTIMPL; }
    HRESULT RemoveInner(IImageDecoder**) override { return E_NOTIMPL; }
    // Reports no inner decoder: a null pointer together with E_FAIL.
    HRESULT GetInner(IImageDecoder** out) override
    {
        *out = nullptr;
        return E_FAIL;
    }

    HRESULT GetGeoReference(GeoReference* out) override
    {
        if (!georeferenced)
            return E_FAIL;
        *out = geo;
        return S_OK;
    }
    HRESULT SetGeoReference(const GeoReference*) override { return E_NOTIMPL; }
};

} // namespace

TEST(GeoTiffExport, TheWorldFilePlacesTheRegionsCorner)
{
    // The expected text is the pixel size, two zero rotation terms, the negated pixel size, then
    // the corner. In the third case the pixel size is 0.5 / 0.5 = 1.00, x is 1000 + 256 × 1.00 =
    // 1256 and y is 2000 − 128 × 1.00 = 1872. The fourth case shows that a negative y resolution
    // gives the same text.
    struct Case {
        double x, y, magnification;
        GeoReference geo;
        const char* text;
    } cases[] = {
        {0, 0, 1.0, {1000, 2000, 0.5, 0.5}, "0.50\n0.00\n0.00\n-0.50\n1000.00\n2000.00\n"},
        {0, 0, 0.5, {1000, 2000, 0.5, 0.5}, "1.00\n0.00\n0.00\n-1.00\n1000.00\n2000.00\n"},
        {256, 128, 0.5, {1000, 2000, 0.5, 0.5}, "1.00\n0.00\n0.00\n-1.00\n1256.00\n1872.00\n"},
        {256, 128, 0.5, {1000, 2000, 0.5, -0.5}, "1.00\n0.00\n0.00\n-1.00\n1256.00\n1872.00\n"},
        // A magnification between powers of two snaps to the lower one.
        {0, 0, 0.75, {1000, 2000, 0.5, 0.5}, "1.00\n0.00\n0.00\n-1.00\n1000.00\n2000.00\n"},
        // Degrees: two decimals would lose the resolution.
        {0, 0, 1.0, {12.5, 48.25, 0.0001, 0.0001}, "0.0001\n0.00\n0.00\n-0.0001\n12.50\n48.25\n"},
    };
    // One directory serves all cases, so each case overwrites the same files.
    TemporaryDirectory dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh decoder per case, so the reference check starts again from 1.
        FakeDecoder source;
        source.geo = c.geo;
        std::vector<uint8_t> pixels = patternPixels(16, 16, 3, 3);
        ImageRequest request = describePixels(pixels, 16, 16, 0, 3);
        request.x = c.x;
        request.y = c.y;
        request.magnification = c.magnification;
        // The path ends in .tifw, yet the files written are area.tif and area.tfw, and nothing is
        // left under the name as given.
        std::string path = dir.file("area.tifw");
        ASSERT_EQ(exportGeoTiff(path.c_str(), &request, &source), S_OK);
        EXPECT_TRUE(fileExistsAt(dir.file("area.tif")));
        EXPECT_FALSE(fileExistsAt(path));
        EXPECT_EQ(readWholeFile(dir.file("area.tfw")), c.text);
        EXPECT_EQ(source.references, 1);
    }
}

TEST(GeoTiffExport, GdalPlacesTheTiffByItsWorldFile)
{
    // Skips rather than fails where GDAL's command-line tool is absent.
    if (!toolAvailable("gdalinfo"))
        GTEST_SKIP() << "gdalinfo (gdal-bin) is not installed";
    TemporaryDirectory dir;
    FakeDecoder source;
    std::vector<uint8_t> pixels = patternPixels(32, 24, 3, 3);
    ImageRequest request = describePixels(pixels, 32, 24, 0, 3);
    // With the default geo {1000, 2000, 0.5, 0.5} this gives the corner 1256, 1872 with a pixel
    // size of 1, as in the world-file cases above.
    request.x = 256;
    request.y = 128;
    request.magnification = 0.5;
    ASSERT_EQ(exportGeoTiff(dir.file("placed.tif").c_str(), &request, &source), S_OK);
    std::string out;
    ASSERT_EQ(runCommand("gdalinfo -json " + shellQuote(dir.file("placed.tif")) + " 2>/dev/null", out), 0);
    // The world file must appear among the files gdalinfo lists, so GDAL found it beside the TIFF.
    EXPECT_NE(out.find("placed.tfw"), std::string::npos) << out;
    // The world file places the outer corner of the first pixel; GDAL reads its numbers as
    // that pixel's centre, half a pixel further in.
    std::string compact;
    // Whitespace is dropped so the match does not depend on how gdalinfo indents or breaks its
    // JSON.
    for (char ch : out)
        if (!std::isspace(static_cast<unsigned char>(ch)))
            compact += ch;
    // 1255.5 = 1256 − 0.5 × 1.0 and 1872.5 = 1872 + 0.5 × 1.0, since the y step is negative.
    EXPECT_NE(compact.find("\"geoTransform\":[1255.5,1.0,0.0,1872.5,0.0,-1.0]"), std::string::npos) << out;
    // The size is the request's 32 × 24 pixels, not the source's 4096 × 4096.
    EXPECT_NE(compact.find("\"size\":[32,24]"), std::string::npos);
}

TEST(GeoTiffExport, PathsAndSourcesWithoutAGeoreference)
{
    TemporaryDirectory dir;
    std::vector<uint8_t> pixels = patternPixels(4, 3, 3, 3);
    ImageRequest request = describePixels(pixels, 4, 3, 0, 3);
    std::string dotted = dir.file("maps.tif.d");
    // A directory whose own name contains .tif, to show that only the file name is rewritten,
    // never the directory part.
    ASSERT_EQ(std::system(("mkdir -p " + shellQuote(dotted)).c_str()), 0);

    // Each case lists the files that must exist and those that must not once the export returns
    // result.
    struct Case {
        const char* name;
        std::string path;
        bool offers, georeferenced;
        HRESULT result;
        std::vector<std::string> written, absent;
    } cases[] = {
        {"no IGeoReference: a plain TIFF on the path as given", dir.file("plain.tifw"), false, true, S_OK,
         {dir.file("plain.tifw")}, {dir.file("plain.tif"), dir.file("plain.tfw")}},
        {"no IGeoReference, no .tif in the path", dir.file("plain.img"), false, true, S_OK, {dir.file("plain.img")}, {}},
        {"IGeoReference without a georeference: no invented world file", dir.file("nogeo.tif"), true, false, S_OK,
         {dir.file("nogeo.tif")}, {dir.file("nogeo.tfw")}},
        {"georeferenced, no .tif in the name", dir.file("area.img"), true, true, E_FAIL, {},
         {dir.file("area.img"), dir.file("area.tfw")}},
        {"upper-case name keeps its case", dir.file("AREA.TIF"), true, true, S_OK,
         {dir.file("AREA.TIF"), dir.file("AREA.TFW")}, {}},
        {"a directory named like a TIFF is not cut", dotted + "/out.tiff", true, true, S_OK,
         {dotted + "/out.tif", dotted + "/out.tfw"}, {dir.file("maps.tif"), dotted + "/out.tiff"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDecoder source;
        source.offersGeoReference = c.offers;
        source.georeferenced = c.georeferenced;
        // Without IGeoReference the path is used as given, even without .tif. With a georeference,
        // a name lacking .tif fails with E_FAIL and writes nothing.
        EXPECT_EQ(exportGeoTiff(c.path.c_str(), &request, &source), c.result);
        for (const std::string& p : c.written)
            EXPECT_TRUE(fileExistsAt(p)) << p;
        for (const std::string& p : c.absent)
            EXPECT_FALSE(fileExistsAt(p)) << p;
        EXPECT_EQ(source.references, 1);
    }
    // A null source is accepted and exports a plain TIFF with no world file.
    EXPECT_EQ(exportGeoTiff(dir.file("nosource.tif").c_str(), &request, nullptr), S_OK);
    EXPECT_FALSE(fileExistsAt(dir.file("nosource.tfw")));
    FakeDecoder broken;
    broken.infoFails = true;
    // A source whose GetImageInfo fails makes the export fail, and no TIFF is left at the path.
    EXPECT_EQ(exportGeoTiff(dir.file("broken.tif").c_str(), &request, &broken), E_FAIL);
    EXPECT_FALSE(fileExistsAt(dir.file("broken.tif")));
}

TEST(GeoTiffExport, AFailedTiffLeavesNoWorldFile)
{
    TemporaryDirectory dir;
    FakeDecoder source;
    std::vector<uint8_t> pixels = patternPixels(4, 3, 3, 3);
    ImageRequest request = describePixels(pixels, 4, 3, 10, 3); // YIQ has no TIFF form
    // The TIFF writer's failure comes back through exportHResult, and a TIFF that failed gets no
    // world file.
    EXPECT_EQ(exportGeoTiff(dir.file("yiq.tif").c_str(), &request, &source), exportHResult(12021));
    EXPECT_FALSE(fileExistsAt(dir.file("yiq.tfw")));
    // A NaN resolution cannot give a world file. The export then fails and no TIFF remains at the
    // path either.
    source.geo.xResolution = std::nan("");
    ImageRequest rgb = describePixels(pixels, 4, 3, 0, 3);
    EXPECT_EQ(exportGeoTiff(dir.file("nan.tif").c_str(), &rgb, &source), E_FAIL);
    EXPECT_FALSE(fileExistsAt(dir.file("nan.tif")));
}

// The TIFF and its world file arrive together or not at all.
TEST(GeoTiffExport, AWorldFileThatCannotBeWrittenKeepsTheOldTiff)
{
    TemporaryDirectory dir;
    FakeDecoder source;
    std::vector<uint8_t> pixels = patternPixels(4, 3, 3, 3);
    ImageRequest request = describePixels(pixels, 4, 3, 0, 3);
    {
        FILE* f = std::fopen(dir.file("map.tif").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("old map", f);
        std::fclose(f);
    }
    // A directory in the world file's place makes the world-file step fail.
    std::filesystem::create_directory(dir.file("map.tfw"));   // no file can be written there
    EXPECT_TRUE(FAILED(exportGeoTiff(dir.file("map.tif").c_str(), &request, &source)));
    const auto after = folderContents(dir.path());
    // Only the old map.tif and the map.tfw directory remain: no partial or temporary file is left,
    // and the old TIFF's bytes are unchanged.
    EXPECT_EQ(after.size(), 2u);
    EXPECT_EQ(after.at("map.tif"), "old map");
}
