/*
 * Tests the in-memory destination for libjpeg compression, and the guard that turns a library
 * error into a false return. DestinationRig sets the destination on a compression object, then
 * calls its init, empty and term callbacks directly, the way the library does while writing. This
 * lets the buffer's growth and final length be checked without encoding an image. An allocator
 * that fails after a set number of calls checks out-of-memory handling. A zero-sized image checks
 * the guard's error path.
 */
#include "support/JpegErrorGuard.h"
#include "export/JpegMemoryDestination.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Quorvel;

namespace {

// A compression object with the memory destination, driven through the destination's own
// callbacks as the library drives them.
struct DestinationRig {
    jpeg_compress_struct cinfo{};
    JpegErrorBlock errors;
    unsigned char* data = nullptr;
    // Starts non-zero so the tests can see jpegMemoryDest reset it to 0.
    uint32_t count = 7;

    explicit DestinationRig(JpegAllocator allocator = defaultAllocator())
    {
        cinfo.err = initJpegErrorBlock(&errors);
        jpeg_create_compress(&cinfo);
        // The step callback is a captureless lambda, so its inputs travel through this struct and
        // the void pointer.
        struct Args {
            DestinationRig* rig;
            JpegAllocator allocator;
        } args{this, allocator};
        EXPECT_TRUE(runJpegStep(&cinfo, &errors, [](j_compress_ptr c, void* a) {
            auto* args = static_cast<Args*>(a);
            jpegMemoryDest(c, &args->rig->data, &args->rig->count, args->allocator);
        }, &args));
        (*cinfo.dest->init_destination)(&cinfo);
    }
    ~DestinationRig()
    {
        jpeg_destroy_compress(&cinfo);
        std::free(data);
    }

    // Writes n bytes of a counting pattern, emptying the buffer whenever it is full.
    bool write(size_t n)
    {
        struct Args {
            DestinationRig* rig;
            size_t n;
        } args{this, n};
        return runJpegStep(&cinfo, &errors, [](j_compress_ptr c, void* a) {
            auto* args = static_cast<Args*>(a);
            for (size_t i = 0; i < args->n; ++i) {
                // Mirrors the library: when the buffer is full, empty_output_buffer must make room
                // before the next byte.
                if (c->dest->free_in_buffer == 0)
                    (*c->dest->empty_output_buffer)(c);
                *c->dest->next_output_byte++ = static_cast<JOCTET>(args->rig->written++ * 7);
                --c->dest->free_in_buffer;
            }
        }, &args);
    }
    bool finish()
    {
        return runJpegStep(&cinfo, &errors, [](j_compress_ptr c, void*) { (*c->dest->term_destination)(c); },
                           nullptr);
    }

    // Bytes written so far across write calls; the pattern is taken from it.
    size_t written = 0;
};

int allocationsLeft = 0;
void* limitedAllocate(size_t size)
{
    // Post-decrement: with allocationsLeft = 2, the first two calls succeed and the third returns
    // null.
    return allocationsLeft-- > 0 ? std::malloc(size) : nullptr;
}
void heapRelease(void* block)
{
    std::free(block);
}

} // namespace

TEST(JpegMemoryDestination, GrowsByOneMegabyteAndEndsOnABlockOfTheStreamsLength)
{
    // Lengths of one byte, one under, at and one over a growth step, and five past two steps.
    for (size_t n : {size_t{1}, JPEG_MEMORY_GROWTH - 1, JPEG_MEMORY_GROWTH, JPEG_MEMORY_GROWTH + 1,
                     2 * JPEG_MEMORY_GROWTH + 5}) {
        DestinationRig rig;
        EXPECT_EQ(rig.count, 0u);
        ASSERT_NE(rig.data, nullptr);
        ASSERT_TRUE(rig.write(n));
        ASSERT_TRUE(rig.finish());
        EXPECT_EQ(rig.count, n);
        auto* dest = reinterpret_cast<JpegMemoryDestination*>(rig.cinfo.dest);
        // After term_destination the capacity equals the stream length exactly, e.g. GROWTH + 1
        // rather than two whole growth steps.
        EXPECT_EQ(dest->capacity, n) << n;
        // Checks every 4099th byte, then the last byte below.
        for (size_t i = 0; i < n; i += 4099)
            ASSERT_EQ(rig.data[i], static_cast<unsigned char>(i * 7)) << i;
        EXPECT_EQ(rig.data[n - 1], static_cast<unsigned char>((n - 1) * 7));
    }
}

TEST(JpegMemoryDestination, RunningOutOfMemoryBecomesTheLibrarysErrorAndFreesTheBlock)
{
    struct Case {
        int allocations; // allowed before the failing one
        size_t bytes;
        bool finishes;
    } cases[] = {
        {1, JPEG_MEMORY_GROWTH + 1, false}, // growth to 2 MB fails
        {2, JPEG_MEMORY_GROWTH + 1, false}, // the cut to the final length fails
    };
    for (const Case& c : cases) {
        allocationsLeft = c.allocations;
        DestinationRig rig(JpegAllocator{limitedAllocate, heapRelease});
        bool ok = rig.write(c.bytes) && rig.finish();
        EXPECT_EQ(ok, c.finishes);
        // Whichever step fails, the block is freed and the caller's pointer and count are cleared.
        EXPECT_EQ(rig.data, nullptr);
        EXPECT_EQ(rig.count, 0u);
        // The library's error text must name the memory failure.
        EXPECT_NE(std::string(rig.errors.message).find("memory"), std::string::npos) << rig.errors.message;
    }
}

TEST(JpegErrorGuard, ALibraryErrorComesBackAsFalseWithTheLibrarysText)
{
    jpeg_compress_struct cinfo{};
    JpegErrorBlock errors;
    cinfo.err = initJpegErrorBlock(&errors);
    jpeg_create_compress(&cinfo);
    // An empty image is refused by the library when compression starts.
    FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    jpeg_stdio_dest(&cinfo, sink);
    // jpeg_start_compress raises the error inside the guarded step, and runJpegStep returns false
    // with the message filled in.
    bool ok = runJpegStep(&cinfo, &errors, [](j_compress_ptr c, void*) {
        c->image_width = 0;
        c->image_height = 0;
        c->input_components = 3;
        c->in_color_space = JCS_RGB;
        jpeg_set_defaults(c);
        jpeg_start_compress(c, TRUE);
    }, nullptr);
    EXPECT_FALSE(ok);
    EXPECT_GT(std::strlen(errors.message), 0u);
    jpeg_destroy_compress(&cinfo); // already destroyed by the error exit: does nothing
    std::fclose(sink);
}
