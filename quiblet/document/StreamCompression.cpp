/*
 * Moves blob bytes through zlib in 1024-byte chunks in both directions. Each loop refills the
 * input buffer from the source once zlib has used it, writes the output buffer out once it is
 * full, then calls deflate or inflate, until zlib reports the stream's end; the last partial
 * buffer is written then and totalOut set. A failure leaves the loop, ends the zlib stream and
 * returns its status with totalOut still 0.
 */
#include "quiblet/document/StreamCompression.h"

#include <zlib.h>

#include <algorithm>

namespace Quorvel {

namespace {

constexpr uint32_t kBufferSize = 1024;

// A short read reports the stream's error, or 1 when the stream records none; failedWrite does the
// same for writes.
int failedRead(QVStream& source)
{
    const int status = source.getLastError();
    return status ? status : 1;
}

int failedWrite(QVStream& destination)
{
    const int status = destination.getLastError();
    return status ? status : 1;
}

} // namespace

int compressStream(QVStream& destination, uint64_t& totalOut, QVStream& source, uint32_t count)
{
    totalOut = 0;
    if (count == 0)
        return 0;
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK)
        return 1;
    uint8_t in[kBufferSize];
    uint8_t out[kBufferSize];
    uint32_t remaining = count;
    int flush = Z_NO_FLUSH;
    z.next_out = out;
    z.avail_out = kBufferSize;
    int result = 0;
    for (;;) {
        if (z.avail_in == 0 && remaining > 0) {
            const uint32_t want = std::min(remaining, kBufferSize);
            if (source.read(in, want) != want) {
                result = failedRead(source);
                break;
            }
            remaining -= want;
            // Z_FINISH is passed from the last chunk on: for count 2500 the chunks are 1024, 1024
            // and 452, and the third brings the finish.
            if (remaining == 0)
                flush = Z_FINISH;
            z.next_in = in;
            z.avail_in = want;
        }
        if (z.avail_out == 0) {
            if (destination.write(out, kBufferSize) != kBufferSize) {
                result = failedWrite(destination);
                break;
            }
            z.next_out = out;
            z.avail_out = kBufferSize;
        }
        const int code = deflate(&z, flush);
        if (code == Z_STREAM_END) {
            // The output buffer may be only part full when the stream ends; just its used bytes
            // are written.
            const uint32_t used = kBufferSize - z.avail_out;
            if (used && destination.write(out, used) != used) {
                result = failedWrite(destination);
                break;
            }
            totalOut = z.total_out;
            return deflateEnd(&z) == Z_OK ? 0 : 1;
        }
        // Z_BUF_ERROR only means no progress was possible in this call; the loop goes on and
        // refills or drains a buffer.
        if (code != Z_OK && code != Z_BUF_ERROR) {
            result = 1;
            break;
        }
    }
    deflateEnd(&z);
    return result;
}

int decompressStream(QVStream& destination, uint64_t& totalOut, QVStream& source, uint32_t count, uint64_t limit)
{
    totalOut = 0;
    if (count == 0)
        return 0;
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return 1;
    uint8_t in[kBufferSize];
    uint8_t out[kBufferSize];
    uint32_t remaining = count;
    uint64_t written = 0;
    z.next_out = out;
    z.avail_out = kBufferSize;
    int result = 0;
    for (;;) {
        if (z.avail_in == 0) {
            if (remaining == 0) {
                // Input used up before the stream ended: a cut stream.
                result = 1;
                break;
            }
            const uint32_t want = std::min(remaining, kBufferSize);
            if (source.read(in, want) != want) {
                result = failedRead(source);
                break;
            }
            remaining -= want;
            z.next_in = in;
            z.avail_in = want;
        }
        if (z.avail_out == 0) {
            // Full buffers are counted before they are written, so the one that would pass the
            // limit never reaches the destination; with the default 256 MiB limit, the 262145th
            // full buffer fails.
            written += kBufferSize;
            if (written > limit) {
                result = kInflateLimitStatus;
                break;
            }
            if (destination.write(out, kBufferSize) != kBufferSize) {
                result = failedWrite(destination);
                break;
            }
            z.next_out = out;
            z.avail_out = kBufferSize;
        }
        const int code = inflate(&z, Z_SYNC_FLUSH);
        if (code == Z_STREAM_END) {
            const uint32_t used = kBufferSize - z.avail_out;
            // The final partial buffer is checked too, so an output of exactly limit bytes still
            // succeeds.
            if (written + used > limit) {
                result = kInflateLimitStatus;
                break;
            }
            if (used && destination.write(out, used) != used) {
                result = failedWrite(destination);
                break;
            }
            totalOut = written + used;
            return inflateEnd(&z) == Z_OK ? 0 : 1;
        }
        // A buffer error is accepted only while a buffer is exhausted, which the next pass refills
        // or drains; otherwise the data count as damaged.
        if (code != Z_OK && !(code == Z_BUF_ERROR && (z.avail_in == 0 || z.avail_out == 0))) {
            result = 1;
            break;
        }
    }
    inflateEnd(&z);
    return result;
}

} // namespace Quorvel
