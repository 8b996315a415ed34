/*
 * Drives libjpeg through one compression object, writing into the writer's stdio file or into a
 * growing memory block. Every library call runs inside guarded, which turns the library's error
 * exit into a status message carrying the library's text and an exception. Construction creates
 * the compressor and its destination. onBegin sets the parameters and starts compression, each
 * strip is then written row by row, and onEnd finishes the stream before the file is closed.
 * Captureless lambdas carry their inputs in small structs through guarded's void pointer.
 */
#include "export/JpegImageWriter.h"

#include "export/ExportStatus.h"
#include "export/JpegMemoryDestination.h"
#include "support/QVUtilException.h"
#include "support/StatusMessage.h"

namespace Quorvel {

namespace {

// Zero and values above 100 fall outside, so the values from jpeg_set_defaults stay; quality 0 or
// 150 leaves the default quality untouched.
bool inLibraryRange(int32_t value)
{
    return value >= 1 && value <= 100;
}

} // namespace

JpegImageWriter::JpegImageWriter(const QVFileSpec& path, int32_t quality, int32_t smoothing)
    : FileImageWriter(path), cinfo_(std::make_unique<jpeg_compress_struct>()), errors_(std::make_unique<JpegErrorBlock>()),
      memoryMode_(false), quality_(quality), smoothing_(smoothing)
{
    // Checked before any library object is created, so a failed open raises the export file status
    // with nothing to destroy.
    if (file_ == nullptr)
        raiseFileStatus(QV_STS_EXPORT_FILE);
    createCompressor();
    guarded([](j_compress_ptr cinfo, void* file) { jpeg_stdio_dest(cinfo, static_cast<FILE*>(file)); }, file_);
}

// file_ stays null here; the destination keeps the caller's pointer on the current block and
// writes the final length into byteCount_ when compression ends.
JpegImageWriter::JpegImageWriter(unsigned char** data)
    : cinfo_(std::make_unique<jpeg_compress_struct>()), errors_(std::make_unique<JpegErrorBlock>()), memoryMode_(true), quality_(0),
      smoothing_(0)
{
    createCompressor();
    struct Args {
        unsigned char** data;
        uint32_t* count;
    } args{data, &byteCount_};
    guarded([](j_compress_ptr cinfo, void* a) {
        auto* args = static_cast<Args*>(a);
        jpegMemoryDest(cinfo, args->data, args->count);
    }, &args);
}

JpegImageWriter::~JpegImageWriter()
{
    jpeg_destroy_compress(cinfo_.get()); // nothing left to do after an error exit or onEnd
}

void JpegImageWriter::createCompressor()
{
    // The error manager is attached before jpeg_create_compress, so even a failure while creating
    // reaches the guard.
    cinfo_->err = initJpegErrorBlock(errors_.get());
    guarded([](j_compress_ptr cinfo, void*) { jpeg_create_compress(cinfo); }, nullptr);
}

void JpegImageWriter::guarded(void (*step)(j_compress_ptr, void*), void* context)
{
    // runJpegStep reports whether the step returned normally; after an error exit the library's
    // message text is in errors_.
    if (runJpegStep(cinfo_.get(), errors_.get(), step, context))
        return;
    beginStatusMessage(QV_STS_JPEG_ERROR);
    addStatusString(errors_->message);
    endStatusMessage();
    throw QVUtilException(QV_STS_JPEG_ERROR);
}

int64_t JpegImageWriter::outputSize()
{
    return memoryMode_ ? byteCount_ : FileImageWriter::outputSize();
}

void JpegImageWriter::adaptFormat()
{
    PixelProperties& format = mutableProperties();
    // Resets the band offsets too: the library takes the components in their canonical order,
    // and for grey the host's offset among its own samples does not apply to the file's pixel.
    format.setColorSpace(format.colorSpace() == COLOR_SPACE_GRAY ? COLOR_SPACE_GRAY : COLOR_SPACE_RGB);
    // Samples per pixel becomes the component count, so pixels reach the library packed, for
    // example 3 samples per RGB pixel.
    format.setSamplesPerPixel(format.componentCount());
}

void JpegImageWriter::setParameters()
{
    const PixelProperties& format = properties();
    J_COLOR_SPACE colorSpace;
    // Only RGB and grey reach the library; any other color space raises the JPEG color-space
    // status before any library call.
    if (format.colorSpace() == COLOR_SPACE_RGB)
        colorSpace = JCS_RGB;
    else if (format.colorSpace() == COLOR_SPACE_GRAY)
        colorSpace = JCS_GRAYSCALE;
    else
        throw QVUtilException(QV_STS_JPEG_COLOR_SPACE);
    struct Args {
        JDIMENSION width, height;
        int components;
        J_COLOR_SPACE colorSpace;
        int32_t quality, smoothing;
    } args{static_cast<JDIMENSION>(region().width()), static_cast<JDIMENSION>(region().height()),
           colorSpace == JCS_RGB ? 3 : 1, colorSpace, quality_, smoothing_};
    guarded([](j_compress_ptr cinfo, void* a) {
        auto* args = static_cast<Args*>(a);
        cinfo->image_width = args->width;
        cinfo->image_height = args->height;
        cinfo->input_components = args->components;
        cinfo->in_color_space = args->colorSpace;
        // The image fields must be set before jpeg_set_defaults, which reads in_color_space;
        // quality and smoothing follow it because it would reset them.
        jpeg_set_defaults(cinfo);
        if (inLibraryRange(args->quality))
            jpeg_set_quality(cinfo, args->quality, TRUE);
        if (inLibraryRange(args->smoothing))
            cinfo->smoothing_factor = args->smoothing;
        jpeg_start_compress(cinfo, TRUE);
    }, &args);
}

void JpegImageWriter::onBegin()
{
    // Compression must be started before the first strip arrives, so the parameters are set before
    // the base class's begin step.
    setParameters();
    FileImageWriter::onBegin();
}

void JpegImageWriter::writeStrip()
{
    struct Args {
        uint8_t* rows;
        int64_t stride;
        int32_t count;
    } args{buffer(), rowStride(), static_cast<int32_t>(currentStrip().height())};
    // Rows go one at a time at the buffer's stride, so padding at row ends never reaches the
    // library; a stride of 3072 puts row 2 at byte 6144.
    guarded([](j_compress_ptr cinfo, void* a) {
        auto* args = static_cast<Args*>(a);
        for (int32_t row = 0; row < args->count; ++row) {
            JSAMPROW line = args->rows + row * args->stride;
            jpeg_write_scanlines(cinfo, &line, 1);
        }
    }, &args);
}

void JpegImageWriter::onEnd()
{
    // jpeg_finish_compress writes the stream's end and, in memory mode, trims the block; only then
    // does the base class close the file.
    guarded([](j_compress_ptr cinfo, void*) {
        jpeg_finish_compress(cinfo);
        jpeg_destroy_compress(cinfo);
    }, nullptr);
    FileImageWriter::onEnd();
}

} // namespace Quorvel
