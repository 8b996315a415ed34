#pragma once
// The four built-in export plug-ins.
#include "export/ExportPluginBase.h"

namespace Quorvel {

class BmpExportPlugin : public ExportPluginBase {
public:
    HRESULT Export(int32_t value, const char* path, ImageRequest* request, IImageDecoder* source) override;
};

class TiffExportPlugin : public ExportPluginBase {
public:
    HRESULT Export(int32_t value, const char* path, ImageRequest* request, IImageDecoder* source) override;
};

// Writes a TIFF and, when the source image has a georeference, a world file next to it.
class GeoTiffExportPlugin : public ExportPluginBase {
public:
    HRESULT Export(int32_t value, const char* path, ImageRequest* request, IImageDecoder* source) override;
};

class JpegExportPlugin : public MemoryExportPluginBase {
public:
    HRESULT Export(int32_t value, const char* path, ImageRequest* request, IImageDecoder* source) override;
    // The JPEG in a new MemoryBuffer; every failure but the buffer's is EXPORT_E_FAILED.
    HRESULT ExportToMemory(int32_t ignored, IByteBuffer** out, ImageRequest* request, int32_t ignored2) override;
};

} // namespace Quorvel
