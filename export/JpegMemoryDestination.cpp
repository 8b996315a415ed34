/*
 * Implements a libjpeg destination manager over one heap block. Initialisation hands the library
 * the whole block, each full buffer grows it by JPEG_MEMORY_GROWTH, and termination cuts it to the
 * bytes written. The caller's data pointer and count follow the block as it moves. Every
 * allocation goes through a replaceable allocator pair.
 */
#include "export/JpegMemoryDestination.h"

#include <cstdlib>
#include <cstring>

#include <jerror.h>

namespace Quorvel {

namespace {

JpegMemoryDestination* destinationOf(j_compress_ptr cinfo)
{
    // Valid because manager is the struct's first member and cinfo->dest points at it.
    return reinterpret_cast<JpegMemoryDestination*>(cinfo->dest);
}

extern "C" void initDestination(j_compress_ptr cinfo)
{
    JpegMemoryDestination* dest = destinationOf(cinfo);
    dest->manager.next_output_byte = *dest->data;
    dest->manager.free_in_buffer = dest->capacity;
}

extern "C" boolean emptyBuffer(j_compress_ptr cinfo)
{
    JpegMemoryDestination* dest = destinationOf(cinfo);
    // The byte count is 32-bit: a stream that would outgrow it is refused, not wrapped.
    if (dest->capacity > UINT32_MAX - JPEG_MEMORY_GROWTH)
        ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    *dest->count = static_cast<uint32_t>(dest->capacity);
    // The library calls this only when the buffer is full, so all capacity bytes are data. At 1 MB
    // the count becomes 1048576, the block grows to 2 MB, and writing resumes at that offset with
    // 1 MB free.
    dest->resize(cinfo, dest->capacity + JPEG_MEMORY_GROWTH);
    dest->manager.next_output_byte = *dest->data + *dest->count;
    dest->manager.free_in_buffer = JPEG_MEMORY_GROWTH;
    return TRUE;
}

extern "C" void termDestination(j_compress_ptr cinfo)
{
    JpegMemoryDestination* dest = destinationOf(cinfo);
    *dest->count = static_cast<uint32_t>(dest->capacity - dest->manager.free_in_buffer);
    // The length is capacity minus what the library left unused: 2 MB with 300000 bytes free gives
    // 1797152, and the block is cut to that.
    dest->resize(cinfo, *dest->count);
}

void* heapAllocate(size_t size)
{
    return std::malloc(size);
}

void heapRelease(void* block)
{
    std::free(block);
}

} // namespace

JpegAllocator defaultAllocator()
{
    return JpegAllocator{heapAllocate, heapRelease};
}

void JpegMemoryDestination::resize(j_compress_ptr cinfo, size_t newCapacity)
{
    if (newCapacity == capacity)
        return;
    auto* block = static_cast<unsigned char*>(allocator.allocate(newCapacity));
    // On failure the old block is freed and the caller's pointer and count are cleared, so the
    // error exit leaves nothing allocated.
    if (block == nullptr) {
        allocator.release(*data);
        *data = nullptr;
        *count = 0;
        capacity = 0;
        ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    }
    // Only the counted bytes are copied; the rest of the old block holds no data yet.
    if (*count > 0)
        std::memcpy(block, *data, *count);
    allocator.release(*data);
    *data = block;
    capacity = newCapacity;
}

void jpegMemoryDest(j_compress_ptr cinfo, unsigned char** data, uint32_t* count, JpegAllocator allocator)
{
    // The manager lives in the permanent pool, so it lasts as long as the compression object, and
    // a later call reuses it.
    if (cinfo->dest == nullptr)
        cinfo->dest = static_cast<jpeg_destination_mgr*>((*cinfo->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegMemoryDestination)));
    JpegMemoryDestination* dest = destinationOf(cinfo);
    dest->manager.init_destination = initDestination;
    dest->manager.empty_output_buffer = emptyBuffer;
    dest->manager.term_destination = termDestination;
    dest->allocator = allocator;
    dest->data = data;
    dest->count = count;
    // Capacity is cleared before allocating, so a failed first allocation leaves a zero count and
    // a null block pointer.
    dest->capacity = 0;
    *count = 0;
    *data = static_cast<unsigned char*>(allocator.allocate(JPEG_MEMORY_GROWTH));
    if (*data == nullptr)
        ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    dest->capacity = JPEG_MEMORY_GROWTH;
}

} // namespace Quorvel
