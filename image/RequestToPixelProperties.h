#pragma once
// The pixel format that a host's image request describes; shared by the decoder objects (the
// caller's output buffer) and the export library (the host's input buffer).
#include "image/ImageRequest.h"
#include "image/PixelProperties.h"

namespace Quorvel {

// Fills a default-constructed PixelProperties from the request's format fields; always 0.
// The request's row stride is not part of a pixel format and is not passed on.
int32_t requestToPixelProperties(const ImageRequest& request, PixelProperties& properties);

} // namespace Quorvel
