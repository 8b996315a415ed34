#pragma once
// libjpeg reports errors through an exit callback that must not return. The callback jumps back
// to a point set in C++ by runJpegStep; the exception is raised only once control is back here,
// so no C++ frame is ever skipped by longjmp. Shared by the JPEG writer and the JPEG tile reader.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <type_traits>

#include <jpeglib.h>

namespace Quorvel {

// The library's error manager (first, so the library's pointer to it is a pointer to the
// block), the jump point of the step in progress, and the last error's formatted text.
struct JpegErrorBlock {
    jpeg_error_mgr manager;
    std::jmp_buf jumpPoint;
    char message[JMSG_LENGTH_MAX];
};

// Standard error manager with the error exit replaced and warnings and traces dropped.
jpeg_error_mgr* initJpegErrorBlock(JpegErrorBlock* block);

// Runs step(cinfo, context) with the jump point set. False when the library's error exit ran:
// the library object has then been destroyed and block->message holds the library's text.
// `step` must keep no object with a destructor alive across library calls.
bool runJpegCommonStep(j_common_ptr cinfo, JpegErrorBlock* block, void (*step)(j_common_ptr, void*), void* context);

// The same for a compression or decompression object and a step that takes it.
template <class Object>
bool runJpegStep(Object* cinfo, JpegErrorBlock* block, std::type_identity_t<void (*)(Object*, void*)> step,
                 void* context)
{
    struct Typed {
        void (*step)(Object*, void*);
        void* context;
    } typed{step, context};
    return runJpegCommonStep(
        reinterpret_cast<j_common_ptr>(cinfo), block,
        [](j_common_ptr common, void* t) {
            auto* typed = static_cast<Typed*>(t);
            typed->step(reinterpret_cast<Object*>(common), typed->context);
        },
        &typed);
}

} // namespace Quorvel
