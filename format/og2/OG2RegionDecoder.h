#pragma once
// The end of the older generation's decoding pipeline: for each strip of the scene buffer it
// builds the wavelet tree of the strip's rectangle, decodes the leaves, synthesises and inserts
// the result as planar float samples. Rows that consecutive strips share are carried from one
// tree to the next, and chunks resume where the previous strip left them.
#include "format/og2/OG2WaveletTree.h"
#include "image/PixelProperties.h"
#include "image/RegionDecoder.h"

#include <memory>

namespace Quorvel {

class OG2Decoder;
class OG2ImageReader;
class SceneBuffer;

class OG2RegionDecoder : public RegionDecoder {
public:
    // Over a reader that must outlive it; works on a clone of the reader's decoder unless that
    // decoder serialises its users itself.
    explicit OG2RegionDecoder(OG2ImageReader& reader);
    ~OG2RegionDecoder() override;

    // Also drops whatever a request that was never ended left: its trees, its chunk states and
    // its access to the decoder.
    void begin() override;
    // Throws 6002 and 6003 for an invalid requested region, and the decoders' statuses.
    int32_t decodeRegion(SceneBuffer& buffer) override;
    void end() override;

    const PixelProperties& stripProperties() const { return stripFormat_; }
    const ImageRect& clippedRegion() const { return clipped_; }

private:
    void clipToLevel();
    void decodeStrip(const ImageRect& strip, const ImageRect& next, SceneBuffer& buffer, const ImagePoint& offset);
    void releaseTrees();
    // Trees, chunk states and the decoder's access of the request, if one is open.
    void releaseRequest();
    ProgressMonitor* monitor() const;
    void report(float fraction) const;

    OG2ChunkStateCache cache_;
    OG2ImageReader& reader_;
    PixelProperties stripFormat_;
    ImageRect clipped_;
    std::unique_ptr<OG2WaveletNode> current_, prepared_, overlap_;
    float done_ = 0.0f;
    float share_ = 0.0f;
    std::unique_ptr<OG2Decoder> clone_;
    OG2Decoder* decoder_ = nullptr;
    bool accessOpen_ = false;
};

} // namespace Quorvel
