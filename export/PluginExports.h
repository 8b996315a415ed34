#pragma once
// The work of the built-in export plug-ins, apart from their COM shells: one call writes one
// image and maps what goes wrong onto the library's HRESULTs.
#include "decoder_shell/com/QVInterfaces.h"
#include "image/ImageRequest.h"

#include <cstdint>

namespace Quorvel {

enum class ExportFormat { BMP, JPEG, TIFF };

// Export of the BMP, JPEG and TIFF plug-ins: E_INVALIDARG for a null path or request, else
// S_OK or the failure's HRESULT.
HRESULT exportToFile(ExportFormat format, const char* path, const ImageRequest* request);

// The JPEG plug-in's memory export: on S_OK `*data` is a malloc block of exactly `*size`
// bytes, which the caller frees; on failure nothing is left allocated.
HRESULT exportJpegToMemory(const ImageRequest* request, unsigned char** data, uint32_t* size);

// Export of the GEOTIFF plug-in: a TIFF and, when the source has a georeference, a world file
// next to it.
HRESULT exportGeoTiff(const char* path, const ImageRequest* request, IImageDecoder* source);

} // namespace Quorvel
