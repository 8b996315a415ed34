/*
 * Stores the stage hooks and both strip heights; the default height stays fixed, while any
 * non-zero height replaces the current one.
 */
#include "image/ImageStage.h"

namespace Quorvel {

ImageStage::ImageStage(int32_t stripHeight, ProgressHook* progressHook, InterruptHook* interruptHook)
    : hooks_{progressHook, interruptHook}, defaultStripHeight_(stripHeight), stripHeight_(stripHeight)
{
}

bool ImageStage::setStripHeight(int32_t rows)
{
    if (rows == 0)
        return false;
    stripHeight_ = rows;
    return true;
}

} // namespace Quorvel
