#pragma once
#include <cstddef>
#include <cstdint>

#include "image/ViewRect.h"
#include "platform/WinTypes.h"

namespace Quorvel {

class ImageReader;

// The request's sample codes; not the SampleType ids.
enum : int32_t {
    REQUEST_SAMPLE_UINT8 = 0,
    REQUEST_SAMPLE_UINT8_ALT = 1,
    REQUEST_SAMPLE_UINT16 = 2,
    REQUEST_SAMPLE_UINT16_ALT = 3,
    REQUEST_SAMPLE_FLOAT32 = 10,
};

// Sample bytes of a request sample code; 0 for unknown codes.
int32_t requestSampleBytes(int32_t code);

// Colour-space ids the decoder passes through unchanged; -1 for any other value.
int32_t mapColorSpaceCode(int32_t code);

// ImageInfo flags.
enum : uint32_t {
    IMAGE_INFO_VIEW_RECT = 0x1,
    IMAGE_INFO_MAGNIFICATION = 0x2,
    IMAGE_INFO_FREE_MAGNIFICATION = 0x4,
    IMAGE_INFO_ANY_COLOR_SPACE = 0x100,
    IMAGE_INFO_ANY_BANDS_PER_PIXEL = 0x200,
    IMAGE_INFO_ANY_SAMPLE_TYPE = 0x400,
    IMAGE_INFO_ANY_INTERLEAVE = 0x800,
    IMAGE_INFO_ANY_BAND_OFFSETS = 0x4000,
    IMAGE_INFO_ANY_BITS = 0x8000,
};

// What the Ondril decoder accepts: any format field, the view rectangle and power-of-two
// magnification.
constexpr uint32_t ONDRIL_IMAGE_INFO_FLAGS = 0xCF03;

// Request results.
constexpr HRESULT QV_E_REQUEST_ADJUSTED = static_cast<HRESULT>(0x80040400u);
constexpr HRESULT QV_E_NO_PIXEL_BUFFER = static_cast<HRESULT>(0x80040401u);

// Image summary returned to hosts; 48 bytes, little-endian.
struct ImageInfo {
    uint32_t size = 0;
    uint32_t flags = 0;
    int32_t width = 1;
    int32_t height = 1;
    int32_t colorSpace = 0;
    int32_t bands = 0;
    int32_t bitsPerSample = 0;
    int32_t reserved = 0;
    double maxMagnification = 1.0;
    double minMagnification = 1.0;
};

static_assert(sizeof(ImageInfo) == 48);
static_assert(offsetof(ImageInfo, reserved) == 28);
static_assert(offsetof(ImageInfo, maxMagnification) == 32);
static_assert(offsetof(ImageInfo, minMagnification) == 40);

constexpr int32_t REQUEST_BAND_OFFSET_COUNT = 256;

// The format fields of a request, from colour space to bits per sample. Decoder objects keep
// one as their default and compare requests against it.
struct ImageRequestFormat {
    int32_t colorSpace;
    int32_t colorBands;
    int32_t bandsPerPixel;
    int32_t sampleCode;
    int32_t interleave;
    int32_t rowAlignment;
    int32_t rowStride;                                // bytes
    int32_t bandOffsets[REQUEST_BAND_OFFSET_COUNT];  // samples
    int32_t bitsPerSample;
};

static_assert(sizeof(ImageRequestFormat) == 1056);

// One region to read and the caller's memory that receives it. A host record: the layout is
// the binary interface, only the buffer pointer having grown to 8 bytes.
struct ImageRequest {
    double x;
    double y;
    double width;
    double height;
    double magnification;
    uint32_t size;
    uint32_t reserved;
    void* pixelBuffer;
    ImageRequestFormat format;
    int32_t state;
    uint8_t complete;
    uint8_t reserved2[7];

    ViewState viewState() const;
    void setViewState(const ViewState& view);

    void setFormatFromInfo(const ImageInfo& info, bool display);

    // Each setter does nothing when the value is already set; refused values are ignored.
    void setColorSpace(int32_t colorSpace);
    void setSamplesPerPixel(int32_t samples);
    void setSampleType(int32_t code);
    void setInterleave(int32_t interleave);
    void setBitsPerSample(uint8_t bits);
    void setBandOffsets(uint8_t a, uint8_t b, uint8_t c);
    void setBandOffsets4(uint8_t a, uint8_t b, uint8_t c, uint8_t d);

    void updateLayout();
    void computeRowStride();
    void computeDefaultBandOffsets();
    // Frees a buffer that the library allocated itself (with malloc) and forgets it.
    void freeBuffer();

    // Region width and height rounded to whole pixels, never negative.
    int32_t pixelWidth() const;
    int32_t pixelHeight() const;
};

static_assert(offsetof(ImageRequest, magnification) == 32);
static_assert(offsetof(ImageRequest, size) == 40);
static_assert(offsetof(ImageRequest, reserved) == 44);
static_assert(offsetof(ImageRequest, pixelBuffer) == 48);
static_assert(offsetof(ImageRequest, format) == 56);
static_assert(offsetof(ImageRequest, format.rowStride) == 80);
static_assert(offsetof(ImageRequest, format.bandOffsets) == 84);
static_assert(offsetof(ImageRequest, format.bitsPerSample) == 1108);
static_assert(offsetof(ImageRequest, state) == 1112);
static_assert(offsetof(ImageRequest, complete) == 1116);
static_assert(sizeof(ImageRequest) == 1128);

// Summary of an opened image; E_FAIL for sample types other than 8-bit, 16-bit and float,
// with the other fields still filled.
HRESULT fillImageInfo(ImageInfo& info, ImageReader& reader);

void initImageRequest(ImageRequest& request, const ViewState& view, const ImageInfo& info, bool display);

// Flags (IMAGE_INFO_ANY_*) of the format fields that differ from `format` while the
// ImageInfo does not accept any value for them. Without a pixel buffer, those fields are
// rewritten to the format's.
uint32_t reconcileImageRequest(ImageRequest& request, const ImageRequestFormat& format, const ImageInfo& info);

// 0x80040400 when fields differ (see reconcileImageRequest), else 0 with a pixel buffer and
// 0x80040401 without one.
HRESULT validateImageRequest(ImageRequest& request, const ImageRequestFormat& format, const ImageInfo& info);

} // namespace Quorvel
