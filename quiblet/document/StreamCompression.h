#pragma once
// Blob content through zlib (zlib stream format, deflate level 9), streamed through two
// 1024-byte buffers so that no blob is ever held whole.
#include "support/QVStream.h"

#include <cstdint>

namespace Quorvel {

// Inflated bytes a blob may grow to unless its reader says otherwise: anything larger is taken
// for a decompression bomb.
constexpr uint64_t kDefaultInflateLimit = uint64_t(256) << 20;
// Status of an inflate that would pass its limit.
constexpr int kInflateLimitStatus = 2012;

// Copies count bytes of the source into the destination, deflated; totalOut receives the bytes
// written. 0, 1 for a zlib failure, or the status of a short read or write. A count of 0 writes
// nothing at all.
int compressStream(QVStream& destination, uint64_t& totalOut, QVStream& source, uint32_t count);

// Inflates one zlib stream read from count bytes of the source. 0, 1 for a damaged or cut
// stream, 2012 once the output would pass limit bytes, or a stream status.
int decompressStream(QVStream& destination, uint64_t& totalOut, QVStream& source, uint32_t count,
                     uint64_t limit = kDefaultInflateLimit);

} // namespace Quorvel
