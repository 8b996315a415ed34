#pragma once
// A libjpeg destination that writes into one heap block growing in 1 MB steps and cut to the
// stream's exact length when compression ends.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

namespace Quorvel {

constexpr size_t JPEG_MEMORY_GROWTH = 0x100000;

struct JpegAllocator {
    void* (*allocate)(size_t size);
    void (*release)(void* block);
};

// malloc and free: the block is handed to the caller, who frees it with free.
JpegAllocator defaultAllocator();

struct JpegMemoryDestination {
    jpeg_destination_mgr manager; // first: the library holds a pointer to it
    unsigned char** data;         // the caller's data pointer, kept on the current block
    uint32_t* count;              // the caller's byte count
    size_t capacity;              // bytes in the current block
    JpegAllocator allocator;

    // Moves the block to one of `newCapacity` bytes, keeping the bytes counted so far; raises
    // the library's out-of-memory error when no block can be had.
    void resize(j_compress_ptr cinfo, size_t newCapacity);
};

// Sets the compression object's destination to a memory block whose address is kept in
// `*data` and whose final length lands in `*count`. Errors go through the library's error exit.
void jpegMemoryDest(j_compress_ptr cinfo, unsigned char** data, uint32_t* count,
                    JpegAllocator allocator = defaultAllocator());

} // namespace Quorvel
