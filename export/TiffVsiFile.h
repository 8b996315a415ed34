#pragma once
// libtiff reaches the disk through GDAL's large-file layer (VSIFOpenL and friends), so every
// path that layer knows works, "/vsimem/" included.
#include <tiffio.h>

namespace Quorvel {

// Opens `path` for writing (created or emptied). Null when the file cannot be opened or libtiff
// refuses it; the failure is reported through libtiff's error handler with the path as module.
TIFF* openTiffForWriting(const char* path);

} // namespace Quorvel
