#pragma once
// The reader every Ondril image is opened through: it tells the format's generations apart by
// the byte after the magic, builds the inner reader that understands the rest, copies the
// image's properties from it and forwards every other question to it. The file form opens its
// own stream and applies a world file found next to the image.
#include "image/ImageReader.h"
#include "support/QVFileSpec.h"

#include <cstdint>
#include <memory>

namespace Quorvel {

class OG2ImageReader;
class OG3ImageReader;
class QVStream;

// 2 x (open mode + 1) + (keep the file open ? 1 : 0), 0 to 7.
using ReaderOpenType = int32_t;

// The stream of a file for reading: a stdio stream up to 2 GB, a handle stream beyond; null when
// the file does not exist. The caller owns it.
QVStream* openReadStream(const QVFileSpec& path);

// The six numbers of a world file, one per line: x resolution, x rotation, y rotation,
// y resolution, x origin, y origin. False when the file cannot be opened or has fewer than six
// lines; a line that holds no number gives 0.
bool readWorldFile(const QVFileSpec& path, double values[6]);

class OndrilImageReader : public ImageReader {
public:
    // Over a stream the caller owns, which must outlive the reader. Failures are thrown as
    // QVUtilException: 13002 stream not open, 13003 failed seek, 13006 fewer than five bytes,
    // 13021 no "ondr" magic, 13011 a generation after the third; the inner reader's own codes
    // pass through.
    OndrilImageReader(QVStream* stream, ProgressMonitor* monitor, ReaderOpenType type);
    ~OndrilImageReader() override;

    int32_t width() override;
    int32_t height() override;
    int32_t bandCount() override;
    int32_t levelCount() override;
    PixelValue backgroundPixel() override;
    void version(uint8_t out[3]) override;
    const MetadataDatabase& metadata() override;
    OG2Decoder* nativeDecoder() override;
    RegionDecoder* createRegionDecoder() override;
    bool isOG3() override { return og3_ != nullptr; }
    bool imageInfoFlag() override;
    int32_t imageInfoValue() override;
    bool hasOG2Data() override;

    OG2ImageReader* getOG2Reader() const { return og2_.get(); }
    OG3ImageReader* getOG3Reader() const { return og3_.get(); }
    ReaderOpenType openType() const { return type_; }

protected:
    // For the file form, which opens the stream before the opening steps.
    OndrilImageReader(ProgressMonitor* monitor, ReaderOpenType type);
    void open(QVStream* stream);
    // Deletes the inner reader (before a stream it reads through goes).
    void releaseInner();

private:
    void copyProperties();

    ReaderOpenType type_;
    QVStream* stream_ = nullptr;
    std::unique_ptr<OG2ImageReader> og2_;
    std::unique_ptr<OG3ImageReader> og3_;
    ImageReader* inner_ = nullptr;
};

class OndrilFileImageReader : public OndrilImageReader {
public:
    // Opens the file (13002 when it is missing, cannot be opened or positioned), reads it as
    // the stream form does, then takes the georeference of a world file named like the image
    // with the extension "ONW" when there is one.
    OndrilFileImageReader(const QVFileSpec& path, ProgressMonitor* monitor, ReaderOpenType type);
    ~OndrilFileImageReader() override;

    const QVFileSpec& path() const { return path_; }

private:
    void applyWorldFile();

    QVFileSpec path_;
    std::unique_ptr<QVStream> ownStream_;
};

} // namespace Quorvel
