#pragma once
#include <cstdint>

namespace Quorvel {

// Colour-space ids. Components of each space are listed in canonical order (the order of
// band offsets and of every per-pixel formula): RGB = R,G,B; CMYK = C,M,Y,K; GRAY = grey;
// RGBK = R,G,B,K; YIQ = Y,I,Q; YIQK = Y,I,Q,K.
enum : int32_t {
    COLOR_SPACE_ANY = -1,
    COLOR_SPACE_RGB = 0,
    COLOR_SPACE_CMYK = 2,
    COLOR_SPACE_GRAY = 3,
    COLOR_SPACE_RGBK = 4,
    COLOR_SPACE_YIQ = 10,
    COLOR_SPACE_YIQK = 11,
};

enum : int32_t {
    SAMPLE_TYPE_U8 = 0,
    SAMPLE_TYPE_U16 = 1,
    SAMPLE_TYPE_I32 = 2,
    SAMPLE_TYPE_F32 = 10,
    SAMPLE_TYPE_F64 = 11,
};

enum : int32_t {
    INTERLEAVE_PIXEL = 0,
    INTERLEAVE_LINE = 1,
    INTERLEAVE_BAND = 2,
};

// Colour components of a space; 0 for ids that are no colour space.
uint8_t samplesPerColorSpace(int32_t colorSpace);

// Bytes of one sample of a sample type; 0 for unknown ids.
int32_t bytesPerSampleType(int32_t sampleType);

// Largest component count of any colour space: band offsets are held inline.
constexpr int32_t MAX_COLOR_COMPONENTS = 4;

// A pixel format: layout, colour space and sample type of a piece of pixel memory.
// Band offsets count samples (never bytes) in every interleave.
class PixelProperties {
public:
    PixelProperties();
    PixelProperties(int32_t interleave, int32_t colorSpace, int32_t sampleType);

    int32_t interleave() const { return interleave_; }
    void setInterleave(int32_t interleave) { interleave_ = interleave; }

    int32_t colorSpace() const { return colorSpace_; }
    // Resets the band offsets to the identity; grey is always one sample per pixel, and a
    // pixel never has fewer samples than its components.
    void setColorSpace(int32_t colorSpace);

    int32_t bitsPerSample() const { return bitsPerSample_; }
    void setBitsPerSample(int32_t bits) { bitsPerSample_ = bits; }

    int32_t samplesPerPixel() const { return samplesPerPixel_; }
    void setSamplesPerPixel(int32_t samples) { samplesPerPixel_ = samples; }

    int32_t rowAlignment() const { return rowAlignment_; }
    void setRowAlignment(int32_t alignment) { rowAlignment_ = alignment; }

    int32_t sampleType() const { return sampleType_; }
    void setSampleType(int32_t sampleType) { sampleType_ = sampleType; }

    int32_t bytesPerSample() const { return bytesPerSampleType(sampleType_); }

    // Components of the colour space: the number of band offsets.
    int32_t componentCount() const { return samplesPerColorSpace(colorSpace_); }
    const int32_t* bandOffsets() const { return bandOffsets_; }
    int32_t bandOffset(int32_t component) const { return bandOffsets_[component]; }
    // Copies componentCount() entries, or sets the identity for null.
    void setBandOffsets(const int32_t* offsets);

    // Sample type is not compared: descriptions differing only in it are equal.
    bool operator==(const PixelProperties& other) const;
    bool operator!=(const PixelProperties& other) const { return !(*this == other); }

private:
    int32_t interleave_;
    int32_t colorSpace_;
    int32_t bitsPerSample_;
    int32_t samplesPerPixel_;
    int32_t rowAlignment_;
    int32_t bandOffsets_[MAX_COLOR_COMPONENTS];
    int32_t sampleType_;
};

} // namespace Quorvel
