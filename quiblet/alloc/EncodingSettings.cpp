/*
 * Sets up and checks the request settings. The constructor takes the region and level from the
 * record's crop window, or the whole image at level 0. The setters refuse a region or level that
 * would not lie inside the image.
 */
#include "quiblet/alloc/EncodingSettings.h"

#include "format/container/ContainerStatus.h"
#include "format/og3/OG3ImageInfoRecord.h"

#include <limits>

namespace Quorvel {

// Minus infinity cannot be set by any finite target, so any finite value counts as a limit in
// hasLimit.
const float kNoDistortionTarget = -std::numeric_limits<float>::infinity();

EncodingSettings::EncodingSettings(ProgressHook* progressHook, InterruptHook* interruptHook,
                                   const OG3ImageInfoRecord& record)
    : progressHook_(progressHook), interruptHook_(interruptHook), record_(record),
      distortionTarget_(kNoDistortionTarget)
{
    // A cropped record starts with its crop window as region and its crop level as level.
    if (record.cropped) {
        region_ = RegionRect{record.cropX0, record.cropY0, record.cropX1, record.cropY1};
        level_ = record.cropLevel;
    } else {
        // Corners are inclusive: a 100 by 50 image gives (0, 0, 99, 49).
        region_ = RegionRect{0, 0, int32_t(record.width) - 1, int32_t(record.height) - 1};
    }
}

bool EncodingSettings::hasLimit() const
{
    return targetSize_ != 0 || distortionTarget_ != kNoDistortionTarget;
}

int EncodingSettings::setRegion(const RegionRect& rect)
{
    if (!isRectInsideLevel(int32_t(record_.width), int32_t(record_.height), rect, level_))
        return DB_STS_NOT_FOUND;
    // Setting the region it already has leaves regionSet_ unchanged, so createAllocator still
    // treats the region as not set.
    if (rect == region_)
        return 0;
    region_ = rect;
    regionSet_ = true;
    return 0;
}

int EncodingSettings::setLevel(int level)
{
    // The current region is checked against the new level before the level is taken.
    if (level > int(record_.levelCount) ||
        !isRectInsideLevel(int32_t(record_.width), int32_t(record_.height), region_, level))
        return DB_STS_NOT_FOUND;
    level_ = level;
    return 0;
}

} // namespace Quorvel
