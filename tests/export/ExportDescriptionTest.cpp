// What every plug-in does with a host description it cannot write: the failure's HRESULT,
// nothing read outside the host's rows, and no file reported as written when it is not.
#include "export/ExportResult.h"
#include "export/ExportStatus.h"
#include "export/PluginExports.h"
#include "image/ImageStatus.h"
#include "tests/common/TemporaryDirectory.h"
#include "tests/export/ExportTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace Quorvel;
using namespace QVTest;

namespace {

// kFormats and kNames are paired by index, and each test runs its inputs against all three
// plug-ins.
const ExportFormat kFormats[] = {ExportFormat::BMP, ExportFormat::JPEG, ExportFormat::TIFF};
const char* const kNames[] = {"out.bmp", "out.jpg", "out.tif"};

} // namespace

TEST(ExportDescription, BadDescriptionsGiveTheirHResultFromEveryPlugin)
{
    // Most refused descriptions give this one code; the size-validity and sample-type cases expect
    // their own literal codes instead.
    const HRESULT refused = exportHResult(QV_STS_EXPORT_DESCRIPTION);
    // Each case starts from a valid 4x3 RGB description and spoils one field, while the pixel
    // vector stays 36 bytes. A 40000x40000 region with 120000-byte rows (4.8e9 bytes) can
    // therefore only pass if it is refused before any pixel is read. A 2-sample pixel falls short
    // of the 3 colour bands, and an offset of 3 lies past bytes 0 to 2.
    struct Case {
        const char* name;
        std::function<void(ImageRequest&)> spoil;
        HRESULT expected;
    } cases[] = {
        {"negative width", [](ImageRequest& r) { r.width = -1; }, static_cast<HRESULT>(0x80641771u)},
        {"not-a-number height", [](ImageRequest& r) { r.height = std::nan(""); }, static_cast<HRESULT>(0x80641771u)},
        {"16-bit samples", [](ImageRequest& r) { r.format.sampleCode = 2; r.format.bitsPerSample = 16; },
         static_cast<HRESULT>(0x80642AFEu)},
        {"float samples", [](ImageRequest& r) { r.format.sampleCode = 10; r.format.bitsPerSample = 32; },
         static_cast<HRESULT>(0x80642AFEu)},
        {"12 bits in 8-bit samples", [](ImageRequest& r) { r.format.bitsPerSample = 12; }, refused},
        {"0 bits per sample", [](ImageRequest& r) { r.format.bitsPerSample = 0; }, refused},
        {"fewer samples than components", [](ImageRequest& r) { r.format.bandsPerPixel = 2; }, refused},
        {"band offset beyond the pixel", [](ImageRequest& r) { r.format.bandOffsets[2] = 3; }, refused},
        {"negative band offset", [](ImageRequest& r) { r.format.bandOffsets[0] = -1; }, refused},
        {"row stride shorter than a row", [](ImageRequest& r) { r.format.rowStride = 3 * 4 - 1; }, refused},
        {"negative row stride", [](ImageRequest& r) { r.format.rowStride = -12; }, refused},
        {"line interleave", [](ImageRequest& r) { r.format.interleave = 1; }, refused},
        {"no pixel buffer", [](ImageRequest& r) { r.pixelBuffer = nullptr; }, refused},
        {"empty region", [](ImageRequest& r) { r.width = 0; }, refused},
        {"width beyond 32 bits", [](ImageRequest& r) { r.width = 3e9; }, refused},
        {"strip buffer beyond 2 GB", [](ImageRequest& r) { r.width = 40000; r.height = 40000; r.format.rowStride = 120000; },
         refused},
    };
    TemporaryDirectory dir;
    for (const Case& c : cases) {
        for (size_t f = 0; f < 3; ++f) {
            SCOPED_TRACE(std::string(c.name) + " as " + kNames[f]);
            // Pixels and request are rebuilt for every format, since spoil changes the request in
            // place.
            std::vector<uint8_t> pixels = patternPixels(4, 3, 3, 3);
            ImageRequest request = describePixels(pixels, 4, 3, 0, 3);
            c.spoil(request);
            EXPECT_EQ(exportToFile(kFormats[f], dir.file(kNames[f]).c_str(), &request), c.expected);
        }
    }
}

TEST(ExportDescription, NullArgumentsAndUnwritablePaths)
{
    TemporaryDirectory dir;
    std::vector<uint8_t> pixels = patternPixels(4, 3, 3, 3);
    ImageRequest request = describePixels(pixels, 4, 3, 0, 3);
    // With a missing folder the BMP and JPEG plug-ins report the file-open code, and the TIFF
    // plug-in reports the TIFF-library code.
    const HRESULT cannotOpen = exportHResult(QV_STS_EXPORT_FILE);
    const HRESULT tiffError = exportHResult(QV_STS_TIFF_ERROR);
    const HRESULT expectedMissingDir[] = {cannotOpen, cannotOpen, tiffError};
    for (size_t f = 0; f < 3; ++f) {
        SCOPED_TRACE(kNames[f]);
        EXPECT_EQ(exportToFile(kFormats[f], nullptr, &request), E_INVALIDARG);
        EXPECT_EQ(exportToFile(kFormats[f], dir.file(kNames[f]).c_str(), nullptr), E_INVALIDARG);
        EXPECT_EQ(exportToFile(kFormats[f], dir.file(std::string("missing/") + kNames[f]).c_str(), &request),
                  expectedMissingDir[f]);
    }
    // data starts at a recognisable non-null value, so the check below can see whether a failing
    // call wrote it.
    unsigned char* data = reinterpret_cast<unsigned char*>(1);
    uint32_t size = 0;
    EXPECT_EQ(exportJpegToMemory(nullptr, &data, &size), E_INVALIDARG);
    request.width = -1;
    // The memory export reports a refused description as EXPORT_E_FAILED, not as the description
    // code that exportToFile gives.
    EXPECT_EQ(exportJpegToMemory(&request, &data, &size), EXPORT_E_FAILED);
    EXPECT_EQ(data, reinterpret_cast<unsigned char*>(1)); // written only on success
}

TEST(ExportDescription, AFullDiskIsAFailureNotASuccess)
{
    // Every write to /dev/full fails with no space left, as on a full disk; the test is skipped
    // where the device does not exist.
    if (!fileExistsAt("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    std::vector<uint8_t> pixels = patternPixels(64, 64, 3, 3);
    ImageRequest request = describePixels(pixels, 64, 64, 0, 3);
    for (size_t f = 0; f < 3; ++f) {
        SCOPED_TRACE(kNames[f]);
        HRESULT result = exportToFile(kFormats[f], "/dev/full", &request);
        EXPECT_TRUE(FAILED(result));
        // The failure must carry the same 0x8064 upper half as the literal codes in the first
        // test, not a generic HRESULT.
        EXPECT_EQ(static_cast<uint32_t>(result) & 0xFFFF0000u, 0x80640000u);
    }
}
