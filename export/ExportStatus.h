#pragma once
#include <cstdint>

namespace Quorvel {

// Status codes raised by the export writers.
enum : int32_t {
    QV_STS_EXPORT_FILE = 12003,           // the file cannot be opened or written
    QV_STS_EXPORT_NO_FILE = 12016,        // raw strip write without a file
    QV_STS_EXPORT_SHORT_WRITE = 12017,    // raw strip write came up short
    QV_STS_TIFF_TAGS = 12019,             // a tag was refused without a report from libtiff
    QV_STS_TIFF_ERROR = 12020,            // libtiff reported an error
    QV_STS_TIFF_COLOR_SPACE = 12021,      // no TIFF photometric for the colour space
    QV_STS_TIFF_SCANLINE = 12022,         // a scanline was refused without a report
    QV_STS_JPEG_ERROR = 12024,            // the JPEG library reported an error
    QV_STS_JPEG_COLOR_SPACE = 12025,      // no JPEG colour space for the colour space
    QV_STS_BMP_SEEK = 12028,              // a seek in the BMP file failed
    QV_STS_EXPORT_DESCRIPTION = 12029,    // the host's pixel description does not fit its image
};

} // namespace Quorvel

namespace Quorvel {

class QVFileSpec;

// Builds the status message `statusCode` naming `path` (when there is one) and throws
// QVUtilException `raisedCode`.
[[noreturn]] void raiseFileError(int32_t statusCode, int32_t raisedCode, const QVFileSpec* path);

} // namespace Quorvel
