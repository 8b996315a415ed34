#pragma once
// Uncompressed, strip-organised TIFF written with libtiff through the large-file layer: RGB,
// CMYK or grey with 8-bit samples.
#include "export/FileImageWriter.h"

#include <tiffio.h>

namespace Quorvel {

class TiffImageWriter : public FileImageWriter {
public:
    explicit TiffImageWriter(const QVFileSpec& path);
    ~TiffImageWriter() override;

protected:
    // The file holds the colour space's components in their canonical order: a display-form
    // description (blue first) must not become a TIFF whose red and blue are swapped.
    void adaptFormat() override;
    void beginFile() override;
    void writeStrip() override;
    // Writes the directory and closes the file, so a full disk shows before the export ends.
    void endFile() override;

private:
    // Sets the tags; false when one was refused.
    bool writeTags();
    void closeTiff();

    TIFF* tiff_ = nullptr;
    uint32_t nextScanline_ = 0;
    int32_t compression_ = COMPRESSION_NONE;
};

} // namespace Quorvel
