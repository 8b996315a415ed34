/*
 * Round-trips test images through libjpeg. jpegTestPattern makes repeatable interleaved samples,
 * writeJpeg compresses them into memory and decodeJpeg decompresses them. Both run their libjpeg
 * calls inside runJpegStep with an error block, pass their data through an Args struct, and throw
 * runtime_error carrying libjpeg's message when the step fails.
 */
#include "tools/writers/JpegTestWriter.h"

#include "support/JpegErrorGuard.h"

#include <cstdlib>
#include <stdexcept>

namespace Quorvel {

namespace {

// Any component count other than 1, 3 or 4 gives JCS_UNKNOWN.
J_COLOR_SPACE colorSpaceOf(int components)
{
    switch (components) {
    case 1:
        return JCS_GRAYSCALE;
    case 3:
        return JCS_RGB;
    case 4:
        return JCS_CMYK;
    default:
        return JCS_UNKNOWN;
    }
}

[[noreturn]] void fail(const JpegErrorBlock& errors)
{
    throw std::runtime_error(std::string("libjpeg: ") + errors.message);
}

} // namespace

JpegTestImage jpegTestPattern(uint32_t width, uint32_t height, int components)
{
    JpegTestImage image{width, height, components, {}};
    image.samples.reserve(size_t(width) * height * size_t(components));
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                image.samples.push_back(uint8_t((x * (3 + c) + y * (5 - c) + uint32_t(c) * 60 + ((x ^ y) & 3)) & 0xFF));
    return image;
}

std::vector<uint8_t> writeJpeg(const JpegTestImage& image, const JpegWriteOptions& options)
{
    jpeg_compress_struct cinfo{};
    JpegErrorBlock errors;
    cinfo.err = initJpegErrorBlock(&errors);
    struct Args {
        const JpegTestImage* image;
        const JpegWriteOptions* options;
        unsigned char* data;
        unsigned long size;
    } args{&image, &options, nullptr, 0};
    // The lambda reaches its state only through the void pointer, with Args holding the inputs and
    // the memory destination.
    const bool written = runJpegStep(&cinfo, &errors, [](j_compress_ptr c, void* a) {
        auto* args = static_cast<Args*>(a);
        const JpegTestImage& image = *args->image;
        jpeg_create_compress(c);
        // libjpeg allocates the output buffer and reports it through args.data and args.size.
        jpeg_mem_dest(c, &args->data, &args->size);
        c->image_width = image.width;
        c->image_height = image.height;
        c->input_components = image.components;
        c->in_color_space = colorSpaceOf(image.components);
        jpeg_set_defaults(c);
        jpeg_set_quality(c, args->options->quality, TRUE);
        if (args->options->progressive)
            jpeg_simple_progression(c);
        jpeg_start_compress(c, TRUE);
        const size_t pitch = size_t(image.width) * size_t(image.components);
        // Scanlines are fed one at a time from the interleaved samples, each row being width ×
        // components bytes.
        while (c->next_scanline < c->image_height) {
            JSAMPROW row = const_cast<uint8_t*>(image.samples.data()) + c->next_scanline * pitch;
            jpeg_write_scanlines(c, &row, 1);
        }
        jpeg_finish_compress(c);
        jpeg_destroy_compress(c);
    }, &args);
    std::vector<uint8_t> bytes;
    // The bytes are copied only on success, and the libjpeg buffer is freed either way before any
    // throw.
    if (written)
        bytes.assign(args.data, args.data + args.size);
    std::free(args.data);
    if (!written)
        fail(errors);
    return bytes;
}

JpegTestImage decodeJpeg(const std::vector<uint8_t>& bytes)
{
    jpeg_decompress_struct cinfo{};
    JpegErrorBlock errors;
    cinfo.err = initJpegErrorBlock(&errors);
    struct Args {
        const std::vector<uint8_t>* bytes;
        JpegTestImage* image;
    } args{&bytes, nullptr};
    JpegTestImage image;
    args.image = &image;
    // The pixels are written into a vector made before the step: the step itself holds no
    // object with a destructor.
    const bool decoded = runJpegStep(&cinfo, &errors, [](j_decompress_ptr c, void* a) {
        auto* args = static_cast<Args*>(a);
        jpeg_create_decompress(c);
        jpeg_mem_src(c, args->bytes->data(), static_cast<unsigned long>(args->bytes->size()));
        jpeg_read_header(c, TRUE);
        jpeg_start_decompress(c);
        JpegTestImage& image = *args->image;
        image.width = c->output_width;
        image.height = c->output_height;
        image.components = c->output_components;
        // The buffer is sized from the output dimensions, which are known only after
        // jpeg_start_decompress.
        image.samples.resize(size_t(image.width) * image.height * size_t(image.components));
        const size_t pitch = size_t(image.width) * size_t(image.components);
        while (c->output_scanline < c->output_height) {
            JSAMPROW row = image.samples.data() + c->output_scanline * pitch;
            jpeg_read_scanlines(c, &row, 1);
        }
        jpeg_finish_decompress(c);
        jpeg_destroy_decompress(c);
    }, &args);
    // A failed decode throws, so a partly filled image is never returned.
    if (!decoded)
        fail(errors);
    return image;
}

} // namespace Quorvel
