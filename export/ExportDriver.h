#pragma once
// The generic export driver: describes the writer's image after the host's request, lets the
// writer adapt that description to its file, and converts the host's pixel buffer into it
// through one converter, strip by strip.
#include <cstdint>

namespace Quorvel {

class ImageWriter;
struct ImageRequest;

// Largest image a writer takes: every size and offset in its rows and files stays 32-bit.
constexpr int64_t MAX_EXPORT_BUFFER_BYTES = INT32_MAX;
// Host bytes converted per strip.
constexpr int64_t EXPORT_STRIP_BYTES = 1 << 20;

// Raises, as exportImage would, what is wrong with the host's description: callers check it
// before they touch any file.
void checkExportRequest(const ImageRequest& request);

// 0; every failure is raised as QVUtilException.
int32_t exportImage(ImageWriter& writer, const ImageRequest& request);

} // namespace Quorvel
