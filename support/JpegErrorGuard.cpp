/*
 * Installs an error exit that formats libjpeg's message into the block, destroys the library
 * object and jumps back to the point that runJpegCommonStep set, which then returns false.
 */
#include "support/JpegErrorGuard.h"

#include <cstring>

namespace Quorvel {

namespace {

extern "C" void onJpegError(j_common_ptr cinfo)
{
    auto* block = reinterpret_cast<JpegErrorBlock*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, block->message);
    jpeg_destroy(cinfo);
    std::longjmp(block->jumpPoint, 1);
}

extern "C" void silentMessageHandler(j_common_ptr) {}

} // namespace

jpeg_error_mgr* initJpegErrorBlock(JpegErrorBlock* block)
{
    // Zeroing first leaves message empty until an error is formatted.
    std::memset(block, 0, sizeof *block);
    jpeg_error_mgr* manager = jpeg_std_error(&block->manager);
    manager->error_exit = onJpegError;
    manager->output_message = silentMessageHandler;
    return manager;
}

bool runJpegCommonStep(j_common_ptr cinfo, JpegErrorBlock* block, void (*step)(j_common_ptr, void*), void* context)
{
    if (setjmp(block->jumpPoint) != 0)
        return false;
    step(cinfo, context);
    return true;
}

} // namespace Quorvel
