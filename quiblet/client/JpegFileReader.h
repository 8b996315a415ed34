#pragma once
// Decodes one JPEG file, a tile that the host's Quiblet container made for a region, straight
// into a scene buffer: grey, RGB or CMYK scanlines, strip by strip, converted by the buffer into
// the caller's format. Every libjpeg error comes back as QVUtilException 1.
#include "support/JpegErrorGuard.h"
#include "support/QVFileSpec.h"

#include <cstdio>
#include <memory>

namespace Quorvel {

class SceneBuffer;

// What the library may allocate for one tile. A tile is the size of one read; a file that
// claims a far larger image (progressive files hold their whole image) fails instead.
constexpr long JPEG_TILE_MEMORY_LIMIT = 256L * 1024 * 1024;
// Scans a progressive tile may have: each scan passes over the whole image, so a small file of
// thousands of scans would keep a read busy for a long time. Real files have a dozen or so.
constexpr int JPEG_TILE_MAX_SCANS = 500;

class JpegFileReader {
public:
    explicit JpegFileReader(const QVFileSpec& path);
    // Closes a file that close() was not called for.
    virtual ~JpegFileReader();

    JpegFileReader(const JpegFileReader&) = delete;
    JpegFileReader& operator=(const JpegFileReader&) = delete;

    // Opens the file, reads its header and starts decompression; the library's result.
    virtual int open();
    // Decodes the file's rows into the buffer's strips, top to bottom (a pass must be running).
    // The region's part of each row is taken from a wider file; a narrower or shorter file leaves
    // the rest of the region to the buffer's background.
    virtual void readStrips(SceneBuffer& buffer);
    // Ends decompression and closes the file, also after a failure; fclose's result. Throws
    // only when the library's last step failed, after the file is closed.
    virtual int close();

private:
    void guarded(void (*step)(j_decompress_ptr, void*), void* context);

    std::unique_ptr<jpeg_decompress_struct> decompressor_;
    std::unique_ptr<JpegErrorBlock> errors_;
    std::unique_ptr<jpeg_progress_mgr> progress_;
    std::FILE* file_ = nullptr;
    QVFileSpec path_;
    bool started_ = false; // decompression started: rows may be read
    bool failed_ = false;  // the library's error exit ran: the decompressor is gone
};

// A tile read: one pass of the buffer (its region and format set by the caller) filled from the
// file, in the order beginPass, open, readStrips, close, endPass, the file closed on every path.
// Throws the reader's and the buffer's QVUtilExceptions.
void decodeJpegTile(const QVFileSpec& path, SceneBuffer& buffer);

} // namespace Quorvel
