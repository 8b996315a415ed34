/*
 * Tests the exporter's libtiff file layer and its message handlers. openTiffForWriting opens TIFFs
 * through GDAL's large-file VSI layer, on disk and in /vsimem/. TiffCallScope collects libtiff
 * errors raised while it lives. installTiffMessageHandlers and restoreTiffMessageHandlers swap the
 * process-wide handlers, and errors outside any scope must reach the handler installed before.
 */
#include "export/TiffMessageHandlers.h"
#include "export/TiffVsiFile.h"
#include "tests/common/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cpl_vsi.h>

#include <cstdarg>
#include <string>
#include <vector>

using namespace Quorvel;

namespace {

// Module names that reached the host handler, in order.
std::vector<std::string> forwardedErrors;

extern "C" void hostErrorHandler(const char* module, const char*, va_list)
{
    forwardedErrors.push_back(module ? module : "");
}

// Writes a 4 x 3 grey TIFF through the exporter's file layer; false when libtiff reported errors.
bool writeSmallTiff(const std::string& path)
{
    // Created before opening, so errors from opening, writing and closing all count against it.
    TiffCallScope scope;
    TIFF* tiff = openTiffForWriting(path.c_str());
    if (tiff == nullptr)
        return false;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 4);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    // Rows per strip equal to the height puts the whole image in one strip.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 3);
    for (uint32_t row = 0; row < 3; ++row) {
        unsigned char line[4] = {static_cast<unsigned char>(row), 10, 20, 30};
        TIFFWriteScanline(tiff, line, row, 0);
    }
    TIFFClose(tiff);
    // Scanline results are not checked here; errors come back through the scope.
    return !scope.failed();
}

} // namespace

TEST(TiffVsiFile, WritesThroughTheLargeFileLayerToDiskAndMemory)
{
    installTiffMessageHandlers();
    QVTest::TemporaryDirectory dir;
    for (std::string path : {dir.path() + "/small.tif", std::string("/vsimem/qv_small.tif")}) {
        ASSERT_TRUE(writeSmallTiff(path)) << path;
        // Read back through libtiff's own file layer.
        VSIStatBufL stat;
        ASSERT_EQ(VSIStatL(path.c_str(), &stat), 0) << path;
        std::vector<unsigned char> bytes(static_cast<size_t>(stat.st_size));
        VSILFILE* file = VSIFOpenL(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(VSIFReadL(bytes.data(), 1, bytes.size(), file), bytes.size());
        VSIFCloseL(file);
        ASSERT_GE(bytes.size(), 8u);
        // A header starting with 'I' is little-endian, and 42 at byte 2 is the TIFF magic number
        // in that byte order.
        EXPECT_EQ(bytes[0], 'I');
        EXPECT_EQ(bytes[2], 42);
        // Removes the disk file and frees the memory file alike.
        VSIUnlink(path.c_str());
    }
}

TEST(TiffVsiFile, AnOpenFailureIsReportedWithThePathAsModule)
{
    installTiffMessageHandlers();
    QVTest::TemporaryDirectory dir;
    std::string path = dir.path() + "/missing/out.tif";
    TiffCallScope scope;
    EXPECT_EQ(openTiffForWriting(path.c_str()), nullptr);
    EXPECT_TRUE(scope.failed());
    // The scope records the failing path as the first error's module.
    EXPECT_EQ(scope.module(), path);
}

TEST(TiffMessageHandlers, ReportsOutsideAScopeGoToTheHandlersInstalledBefore)
{
    // Restoring first leaves a known handler in place, so the host handler set next is the one
    // that install saves.
    restoreTiffMessageHandlers();
    TIFFErrorHandler original = TIFFSetErrorHandler(hostErrorHandler);
    installTiffMessageHandlers();
    forwardedErrors.clear();

    // Outside any scope, so it must reach hostErrorHandler.
    TIFFErrorExt(nullptr, "host", "outside");
    {
        TiffCallScope outer;
        {
            TiffCallScope inner;
            TIFFErrorExt(nullptr, "first", "inside");
            TIFFErrorExt(nullptr, "second", "inside");
            EXPECT_TRUE(inner.failed());
            // Only the first error's module is kept.
            EXPECT_EQ(inner.module(), "first");
        }
        // Errors go to the innermost scope only; the outer one stays clear.
        EXPECT_FALSE(outer.failed());
    }
    // Errors inside scopes are not forwarded to the host handler.
    EXPECT_EQ(forwardedErrors, std::vector<std::string>{"host"});

    restoreTiffMessageHandlers();
    // After restore the host handler is back in place. The original is then reset and the
    // exporter's handlers are reinstalled for later tests.
    EXPECT_EQ(TIFFSetErrorHandler(original), hostErrorHandler);
    installTiffMessageHandlers();
}
