/*
 * Writes a TIFF through libtiff, opened on the target path when the writer is built. Each group of
 * library calls runs under a TiffCallScope, which collects messages from the installed handlers. A
 * reported failure becomes a TIFF error naming the module, and the handle is closed before any
 * exception leaves. beginFile writes the tags from the adapted format, writeStrip appends
 * scanlines, and endFile flushes and closes.
 */
#include "export/TiffImageWriter.h"

#include "export/ExportStatus.h"
#include "export/TiffMessageHandlers.h"
#include "export/TiffVsiFile.h"
#include "support/QVUtilException.h"
#include "support/StatusMessage.h"

namespace Quorvel {

namespace {

[[noreturn]] void raiseTiffError(const TiffCallScope& scope)
{
    beginStatusMessage(QV_STS_TIFF_ERROR);
    addStatusString(scope.module().c_str());
    endStatusMessage();
    throw QVUtilException(QV_STS_TIFF_ERROR);
}

} // namespace

TiffImageWriter::TiffImageWriter(const QVFileSpec& path)
{
    // path_ is set before anything can fail, so raiseFileStatus can name the file.
    path_ = std::make_unique<QVFileSpec>(path);
    installTiffMessageHandlers();
    TiffCallScope scope;
    const char* native = path.nativePath();
    tiff_ = native ? openTiffForWriting(native) : nullptr;
    // A library message takes precedence; a null handle with no message, including one from a null
    // native path, is reported as a plain file error.
    if (scope.failed()) {
        closeTiff();
        raiseTiffError(scope);
    }
    if (tiff_ == nullptr)
        raiseFileStatus(QV_STS_EXPORT_FILE);
}

TiffImageWriter::~TiffImageWriter()
{
    TiffCallScope scope; // a failure here has nobody to go to
    closeTiff();
}

void TiffImageWriter::closeTiff()
{
    // Set to null after closing, so the error paths and the destructor can both call this.
    if (tiff_ != nullptr) {
        TIFFClose(tiff_);
        tiff_ = nullptr;
    }
}

void TiffImageWriter::adaptFormat()
{
    PixelProperties& format = mutableProperties();
    // A zero component count leaves samples per pixel as it was.
    if (format.componentCount() > 0)
        format.setSamplesPerPixel(format.componentCount());
    format.setBandOffsets(nullptr);
}

bool TiffImageWriter::writeTags()
{
    const PixelProperties& format = properties();
    const uint32_t width = static_cast<uint32_t>(region().width());
    const uint32_t height = static_cast<uint32_t>(region().height());
    // Every sample type other than U16 is written as 8 bits.
    const uint16_t bits = format.sampleType() == SAMPLE_TYPE_U16 ? 16 : 8;
    if (!TIFFSetField(tiff_, TIFFTAG_IMAGEWIDTH, width) || !TIFFSetField(tiff_, TIFFTAG_IMAGELENGTH, height) ||
        !TIFFSetField(tiff_, TIFFTAG_BITSPERSAMPLE, bits) ||
        !TIFFSetField(tiff_, TIFFTAG_COMPRESSION, static_cast<uint16_t>(compression_)) ||
        // Asked before SamplesPerPixel is set, as files of this writer always were.
        !TIFFSetField(tiff_, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff_, 0)) ||
        !TIFFSetField(tiff_, TIFFTAG_PLANARCONFIG, static_cast<uint16_t>(PLANARCONFIG_CONTIG)))
        return false;
    // SamplesPerPixel matches each color space's component count; other color spaces throw.
    switch (format.colorSpace()) {
    case COLOR_SPACE_RGB:
        return TIFFSetField(tiff_, TIFFTAG_PHOTOMETRIC, static_cast<uint16_t>(PHOTOMETRIC_RGB)) &&
               TIFFSetField(tiff_, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(3));
    case COLOR_SPACE_CMYK:
        return TIFFSetField(tiff_, TIFFTAG_PHOTOMETRIC, static_cast<uint16_t>(PHOTOMETRIC_SEPARATED)) &&
               TIFFSetField(tiff_, TIFFTAG_INKSET, static_cast<uint16_t>(INKSET_CMYK)) &&
               TIFFSetField(tiff_, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(4));
    case COLOR_SPACE_GRAY:
        return TIFFSetField(tiff_, TIFFTAG_PHOTOMETRIC, static_cast<uint16_t>(PHOTOMETRIC_MINISBLACK)) &&
               TIFFSetField(tiff_, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(1));
    default:
        throw QVUtilException(QV_STS_TIFF_COLOR_SPACE);
    }
}

void TiffImageWriter::beginFile()
{
    TiffCallScope scope;
    bool written = writeTags();
    // A library message wins over the plain false result, and in both cases the file is closed
    // first.
    if (scope.failed()) {
        closeTiff();
        raiseTiffError(scope);
    }
    if (!written) {
        closeTiff();
        throw QVUtilException(QV_STS_TIFF_TAGS);
    }
}

void TiffImageWriter::writeStrip()
{
    const int32_t rows = currentStrip().height();
    const int64_t stride = rowStride();
    uint8_t* strip = buffer();
    TiffCallScope scope;
    for (int32_t row = 0; row < rows; ++row) {
        // nextScanline_ carries over between strips: a first strip of 16 rows leaves it at 16 for
        // the next strip.
        if (TIFFWriteScanline(tiff_, strip + row * stride, nextScanline_, 0) < 0 || scope.failed()) {
            closeTiff();
            if (scope.failed())
                raiseTiffError(scope);
            throw QVUtilException(QV_STS_TIFF_SCANLINE);
        }
        ++nextScanline_;
    }
}

void TiffImageWriter::endFile()
{
    TiffCallScope scope;
    // The file is closed whether or not the flush succeeded; a library message is reported before
    // a failed flush.
    bool flushed = TIFFFlush(tiff_) != 0;
    closeTiff();
    if (scope.failed())
        raiseTiffError(scope);
    if (!flushed)
        raiseFileStatus(QV_STS_EXPORT_FILE);
}

} // namespace Quorvel
