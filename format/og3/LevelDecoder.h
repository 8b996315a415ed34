#pragma once
#include "image/LevelGeometry.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Quorvel {

class SubbandAssembler;
class WaveletSynthesis;

// Serves one request of the OG3 pixel stage strip by strip: drives the 5/3 synthesis over the
// request's rectangle, undoes the CMYK black separation, clamps every sample to the image's range
// and writes pixel-interleaved strips in the image's sample type. Rows come in pairs from the
// synthesis, so each strip but the last leaves one or two rows decoded ahead for the next.
class LevelDecoder {
public:
    // The rectangle is in pixels of the output resolution (outputWidth x outputHeight), made by
    // `levels` synthesised levels of the image, `skippedLevels` finer ones left out (negative for
    // a magnified read). status: 0, or 2009 when the sizes are refused. Wrapping images get no
    // level decoder, so the wrap flag relaxes nothing.
    LevelDecoder(const RegionRect& rect, int levels, int32_t outputHeight, int32_t outputWidth, int bandCount,
                 int skippedLevels, uint32_t wrap, SubbandAssembler& assembler, int& status);
    virtual ~LevelDecoder();
    LevelDecoder(const LevelDecoder&) = delete;
    LevelDecoder& operator=(const LevelDecoder&) = delete;

    // CMYK handling, the record's sample range and data type code (5, 7, 8, 9 or 10).
    void configure(bool undoBlack, bool blackFromMinimum, int32_t sampleMinimum, int32_t sampleMaximum,
                   int32_t outputType, int bandCount);
    // The two work rows per band.
    virtual int prepareBuffers();
    // The pixels of the next strip (rows top to bottom, columns of the rectangle), at the front
    // of the strip buffer, valid until the next call. 2009 for a strip out of turn.
    virtual int getStrip(const RegionRect& strip, const uint8_t*& buffer);
    // Frees the synthesis and the work rows.
    virtual int release();
    // The strip buffer and the first rows. 2014 for an output type that cannot be written;
    // 2012 when the strip buffer cannot be had.
    virtual int begin();
    void setStripHeight(int32_t rows) { stripHeight_ = rows; }

    // Bytes of one output sample of a data type code the decoder writes; 0 for any other.
    static int bytesOfOutputType(int32_t type);
    // The range of the samples as they are written for a data type and a record's range: signed
    // 16-bit samples travel as unsigned ones moved up by 2^15, so that they keep their order.
    static void outputRange(int32_t type, int32_t minimum, int32_t maximum, double& lo, double& hi);

private:
    int decodeRows(int32_t first, int32_t last);

    RegionRect rect_;
    std::unique_ptr<WaveletSynthesis> synthesis_;
    SubbandAssembler& assembler_;
    std::vector<int32_t> work_;            // per band two rows of the rectangle's width
    std::vector<int32_t*> workRows_;
    int32_t stripHeight_ = 16;
    int bandCount_;
    int32_t outputType_ = 5;
    int32_t minimum_ = 0, maximum_ = 255;
    bool undoBlack_ = false;
    bool blackFromMinimum_ = false;
    std::vector<uint8_t> strip_;
    size_t rowBytes_ = 0;
    int32_t nextRow_ = 0;        // first row not handed out
    int32_t lastDecoded_ = -1;
    int32_t bufferFirstRow_ = 0;   // rows bufferFirstRow_..lastDecoded_ are in the strip buffer
};

} // namespace Quorvel
