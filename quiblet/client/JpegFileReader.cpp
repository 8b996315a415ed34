/*
 * Decodes one JPEG tile file into a scene buffer through libjpeg. Every library call runs inside
 * guarded, which turns the library's error exit into QVUtilException 1, marks the reader failed
 * and clears started_, so later steps throw without touching the decompressor again. The
 * constructor prepares the decompressor with a memory cap and a scan-limiting progress hook. open
 * reads the header and starts decompression, readStrips hands rows to the buffer strip by strip,
 * and close finishes or aborts before closing the file. decodeJpegTile runs these steps in order
 * and closes the file on every path.
 */
#include "quiblet/client/JpegFileReader.h"

#include "image/ImageStatus.h"
#include "image/SceneBuffer.h"
#include "support/QVUtilException.h"

#include <algorithm>
#include <vector>

#include <jerror.h>

namespace Quorvel {

namespace {

// Rows are handed to the scene buffer in pieces of about this many bytes, so a tall strip of a
// wide file never needs a buffer of its own size.
constexpr int64_t PIECE_BYTES = 1 << 20;

// Maps the output component count to the buffer's colour space. Any other count, such as 2,
// throws, so readStrips refuses such a file before it reads a row.
int32_t colorSpaceOfComponents(int components)
{
    switch (components) {
    case 1:
        return COLOR_SPACE_GRAY;
    case 3:
        return COLOR_SPACE_RGB;
    case 4:
        return COLOR_SPACE_CMYK;
    default:
        throw QVUtilException(QV_STS_FAILURE);
    }
}

// The library's progress hook, called between scans and rows: ends a file of too many scans
// through the error exit.
extern "C" void limitScans(j_common_ptr cinfo)
{
    // The hook's struct is shared by compressors and decompressors, so the cast is made only after
    // is_decompressor is checked. Scan 501 raises the error exit, which fails the guarded step in
    // progress.
    if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > JPEG_TILE_MAX_SCANS)
        ERREXIT(cinfo, JERR_NOTIMPL);
}

} // namespace

JpegFileReader::JpegFileReader(const QVFileSpec& path)
    : decompressor_(std::make_unique<jpeg_decompress_struct>()), errors_(std::make_unique<JpegErrorBlock>()),
      progress_(std::make_unique<jpeg_progress_mgr>()), path_(path)
{
    // The error manager is set before jpeg_create_decompress, which needs it.
    decompressor_->err = initJpegErrorBlock(errors_.get());
    progress_->progress_monitor = limitScans;
    // The progress hook is attached inside the step, after jpeg_create_decompress has cleared the
    // rest of the decompressor struct. If it were set earlier, it would be lost.
    guarded([](j_decompress_ptr cinfo, void* progress) {
        jpeg_create_decompress(cinfo);
        cinfo->mem->max_memory_to_use = JPEG_TILE_MEMORY_LIMIT;
        cinfo->progress = static_cast<jpeg_progress_mgr*>(progress);
    }, progress_.get());
}

JpegFileReader::~JpegFileReader()
{
    if (file_)
        std::fclose(file_);
    jpeg_destroy_decompress(decompressor_.get()); // does nothing after the error exit destroyed it
}

// Runs one library step. Once a step has failed, every later call throws at once without entering
// the library, and started_ is cleared so that close does not try to finish a destroyed
// decompressor.
void JpegFileReader::guarded(void (*step)(j_decompress_ptr, void*), void* context)
{
    if (!failed_ && runJpegStep(decompressor_.get(), errors_.get(), step, context))
        return;
    failed_ = true;
    started_ = false;
    throw QVUtilException(QV_STS_FAILURE);
}

int JpegFileReader::open()
{
    // A reader opens only once: a second open, or an open after a failure, throws.
    if (file_ || failed_)
        throw QVUtilException(QV_STS_FAILURE);
    file_ = std::fopen(path_.nativePath(), "rb");
    if (!file_)
        throw QVUtilException(QV_STS_FAILURE);
    struct Args {
        std::FILE* file;
        int result;
    } args{file_, 0};
    guarded([](j_decompress_ptr cinfo, void* a) {
        auto* args = static_cast<Args*>(a);
        jpeg_stdio_src(cinfo, args->file);
        jpeg_read_header(cinfo, TRUE);
        args->result = jpeg_start_decompress(cinfo);
    }, &args);
    // Set only after the header and start steps have returned, so readStrips and close act only on
    // a decompressor that is decoding.
    started_ = true;
    return args.result;
}

void JpegFileReader::readStrips(SceneBuffer& buffer)
{
    if (!started_)
        throw QVUtilException(QV_STS_FAILURE);
    const ImageRect region = buffer.region();
    const PixelProperties properties(INTERLEAVE_PIXEL, colorSpaceOfComponents(decompressor_->output_components),
                                     SAMPLE_TYPE_U8);
    // Rows come out of the library at the file's own width; the region takes its left part.
    const int64_t rowPitch = int64_t(decompressor_->output_width) * decompressor_->output_components;
    const int64_t fileRows = decompressor_->output_height;
    // The pitch goes to insertStrip as an int32_t, so wider rows fail here instead of wrapping.
    if (rowPitch <= 0 || rowPitch > INT32_MAX)
        throw QVUtilException(QV_STS_FAILURE);
    // Example: for an RGB file 4000 pixels wide the pitch is 12000, and 1048576 / 12000 gives 87,
    // so a 256-row strip goes in pieces of 87, 87 and 82 rows. A pitch above PIECE_BYTES gives 0,
    // which is raised to 1.
    const int64_t pieceRows = std::max<int64_t>(1, std::min<int64_t>(buffer.stripHeight(), PIECE_BYTES / rowPitch));
    std::vector<uint8_t> rows;

    struct Args {
        uint8_t* data;
        int64_t pitch;
        int64_t count;
    } args{};
    while (buffer.hasStrip()) {
        const ImageRect& strip = buffer.currentStrip();
        const int64_t width = strip.width();
        const int64_t height = strip.height();
        // An empty strip is only finished. A product above zero can also come from two negative
        // sizes, which the next test catches.
        if (width * height > 0) {
            if (width < 0 || height < 0)
                throw QVUtilException(QV_STS_NEGATIVE_SIZE);
            // Strips come top to bottom, each where the last ended: the file's next row is the
            // strip's first, until the file runs out.
            const int64_t first = int64_t(strip.y0) - region.y0;
            const int64_t last = std::min<int64_t>(first + height, fileRows);
            // A strip that starts past the file's last row passes whatever the scanline is.
            // Otherwise the file must stand exactly at the strip's first row: for example, the
            // strip at region.y0 + 256 needs 256 rows already read.
            if (first != int64_t(decompressor_->output_scanline) && first < fileRows)
                throw QVUtilException(QV_STS_FAILURE);
            // The narrower of strip and file: only the file columns that the strip covers are
            // inserted.
            const int32_t pieceWidth = int32_t(std::min<int64_t>(width, decompressor_->output_width));
            for (int64_t row = first; row < last; row += args.count) {
                args.count = std::min(pieceRows, last - row);
                if (rows.size() < size_t(args.count * rowPitch))
                    rows.resize(size_t(args.count * rowPitch));
                args.data = rows.data();
                args.pitch = rowPitch;
                guarded([](j_decompress_ptr cinfo, void* a) {
                    auto* args = static_cast<Args*>(a);
                    for (int64_t i = 0; i < args->count; ++i) {
                        JSAMPROW line = args->data + i * args->pitch;
                        // A read that returns no row sets count to 0, which the caller turns into
                        // a failure after the guarded step returns normally.
                        if (jpeg_read_scanlines(cinfo, &line, 1) != 1) {
                            args->count = 0;
                            return;
                        }
                    }
                }, &args);
                if (args.count == 0)
                    throw QVUtilException(QV_STS_FAILURE);
                buffer.insertStrip(rows.data(), ImageSize(pieceWidth, int32_t(args.count)), int32_t(rowPitch),
                                   properties, ImagePoint(0, int32_t(row - first), 0));
            }
        }
        buffer.finishStrip();
    }
}

int JpegFileReader::close()
{
    int result = 0;
    bool finishFailed = false;
    if (started_) {
        // A file taller than the region still has rows: the library refuses to finish then.
        if (decompressor_->output_scanline >= decompressor_->output_height) {
            try {
                guarded([](j_decompress_ptr cinfo, void* r) { *static_cast<int*>(r) = jpeg_finish_decompress(cinfo); },
                        &result);
            } catch (const QVUtilException&) {
                finishFailed = true;
            }
        } else {
            // Rows remain unread, so the decompression is abandoned without the library's
            // end-of-image checks.
            jpeg_abort_decompress(decompressor_.get());
        }
        started_ = false;
    }
    if (file_) {
        result = std::fclose(file_);
        file_ = nullptr;
    }
    if (finishFailed)
        throw QVUtilException(QV_STS_FAILURE);
    return result;
}

// On any failure the reader is closed with its own exception swallowed, and the first exception is
// rethrown. endPass runs only after a full, closed read.
void decodeJpegTile(const QVFileSpec& path, SceneBuffer& buffer)
{
    JpegFileReader reader(path);
    try {
        buffer.beginPass();
        reader.open();
        reader.readStrips(buffer);
    } catch (...) {
        try {
            reader.close();
        } catch (const QVUtilException&) {
        }
        throw;
    }
    reader.close();
    buffer.endPass();
}

} // namespace Quorvel
