/*
 * The built-in plug-ins pass their exports to the format functions, ignoring the integer argument
 * and, except for GeoTIFF, the decoder. ExportToMemory wraps the encoded bytes in a MemoryBuffer
 * whose one reference goes to the caller.
 */
#include "export/ExportPlugins.h"

#include "export/MemoryBuffer.h"
#include "export/PluginExports.h"

#include <cstdlib>
#include <new>

namespace Quorvel {

HRESULT BmpExportPlugin::Export(int32_t, const char* path, ImageRequest* request, IImageDecoder*)
{
    return exportToFile(ExportFormat::BMP, path, request);
}

HRESULT TiffExportPlugin::Export(int32_t, const char* path, ImageRequest* request, IImageDecoder*)
{
    return exportToFile(ExportFormat::TIFF, path, request);
}

HRESULT GeoTiffExportPlugin::Export(int32_t, const char* path, ImageRequest* request, IImageDecoder* source)
{
    return exportGeoTiff(path, request, source);
}

HRESULT JpegExportPlugin::Export(int32_t, const char* path, ImageRequest* request, IImageDecoder*)
{
    return exportToFile(ExportFormat::JPEG, path, request);
}

HRESULT JpegExportPlugin::ExportToMemory(int32_t, IByteBuffer** out, ImageRequest* request, int32_t)
{
    // Null arguments are refused before any encoding starts.
    if (request == nullptr || out == nullptr)
        return E_INVALIDARG;
    unsigned char* data = nullptr;
    uint32_t size = 0;
    HRESULT result = exportJpegToMemory(request, &data, &size);
    if (FAILED(result))
        return result;
    auto* buffer = new (std::nothrow) MemoryBuffer();
    if (buffer == nullptr) {
        // Until adopt hands them to the buffer, the encoded bytes belong here, so they are freed
        // when the buffer cannot be allocated.
        std::free(data);
        return E_OUTOFMEMORY;
    }
    buffer->adopt(data, size);
    *out = static_cast<IByteBuffer*>(buffer); // the buffer's one reference goes to the caller
    return S_OK;
}

} // namespace Quorvel
