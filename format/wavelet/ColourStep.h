#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Quorvel {

class OG3ImageInfoRecord;

// Colour transform codes of image-info records; 254 stands for "no known inverse".
constexpr uint8_t kNoInverseTransform = 254;

// The code whose transform undoes the transform of `code` (1, 4, 7, 10, 13, 16, 19, 20; 254
// for any other).
uint8_t inverseTransformCode(int code);

// Runs the transform of a code over `count` samples of bands 0, 1 and 2 (samples `step` apart):
// transform B for 4 and 7, transform A for 10, 13, 16 and 18, nothing for any other code.
// A and B are exact inverses of each other on all integer triples.
void applyColourTransform(int code, int32_t* const* bandRows, ptrdiff_t step, size_t count);

// Adds the level shift to `count` samples of every band (bands 1 and 2 left alone when asked).
void addLevelShift(int32_t shift, bool skipBands1And2, int32_t* const* bandRows, int bandCount, ptrdiff_t step,
                   size_t count);

// Undoes the black separation of four-band rows: with fromMinimum, black is taken back out of
// the three colour bands; every sample ends inside [minimum, maximum].
void undoBlackSeparation(int32_t* const* bandRows, int32_t width, int32_t height, ptrdiff_t rowStride,
                         int32_t minimum, int32_t maximum, bool fromMinimum);

// The level shift of a record: 2^floor(log2(sampleMax)) for codes 19 and 20 (1 for a maximum of
// 1 or less), 0 for a negative sampleMin or any other code.
int32_t levelShiftOf(const OG3ImageInfoRecord& record);

// What the decoder undoes on strips of subband coefficients: the level shift on subband 0, then
// the inverse colour transform on bands 0-2 of every subband.
class ColourStep {
public:
    explicit ColourStep(const OG3ImageInfoRecord& record);

    // Applies the step to `count` coefficients of each band of a strip of `subband`.
    void apply(int32_t* const* bandBuffers, size_t count, int subband) const;
    // The same on `rows` rows of `width` coefficients, `rowStride` apart, in each band.
    void apply(int32_t* const* bandBuffers, ptrdiff_t rowStride, size_t width, size_t rows, int subband) const;

    uint8_t inverseCode() const { return inverseCode_; }
    bool transformRuns() const { return transformRuns_; }
    int32_t levelShift() const { return levelShift_; }
    bool skipsBands1And2() const { return skipBands1And2_; }

private:
    uint8_t inverseCode_;
    bool transformRuns_;
    int32_t levelShift_;
    bool skipBands1And2_;
    int bandCount_;
};

} // namespace Quorvel
