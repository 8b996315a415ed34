/*
 * Holds the reader and region decoder that a derived source builds, runs region decodes through
 * them and turns every failure into a status.
 */
#include "quiblet/client/QuibletSource.h"

#include "image/ImageReader.h"
#include "image/RegionDecoder.h"
#include "image/SceneBuffer.h"
#include "quiblet/message/QuibletStatus.h"
#include "support/QVUtilException.h"

namespace Quorvel {

QuibletSource::QuibletSource() = default;

QuibletSource::~QuibletSource()
{
    releaseDecoding();
}

void QuibletSource::setDecoding(std::unique_ptr<ImageReader> reader, std::unique_ptr<RegionDecoder> regionDecoder)
{
    // Releasing first destroys the old decoder before the old reader; moving the new reader in
    // first would reverse that order.
    releaseDecoding();
    reader_ = std::move(reader);
    regionDecoder_ = std::move(regionDecoder);
}

void QuibletSource::releaseDecoding()
{
    regionDecoder_.reset();
    reader_.reset();
}

int QuibletSource::readRegion(SceneBuffer& buffer, const ImageRect& region, int level)
{
    if (!regionDecoder_)
        return QB_STS_REGION_DECODE;
    RegionDecoder& decoder = *regionDecoder_;
    bool begun = false;
    try {
        // The level is set only when the decoder takes levels, and a negative level only when it
        // also takes those; otherwise the decoder keeps its own level.
        if (decoder.acceptsLevel() && (level >= 0 || decoder.acceptsNegativeLevel()))
            decoder.setLevel(level);
        decoder.setRegion(region);
        buffer.beginPass();
        decoder.begin();
        begun = true;
        decoder.decodeRegion(buffer);
        // begun is cleared before end so that an end that throws is not called a second time.
        begun = false;
        decoder.end();
        buffer.endPass();
        return 0;
    } catch (const QVUtilException& e) {
        finishFailedRead(buffer, begun);
        return e.code();
    } catch (...) {
        finishFailedRead(buffer, begun);
        return QB_STS_REGION_DECODE;
    }
}

void QuibletSource::finishFailedRead(SceneBuffer& buffer, bool decoderBegun)
{
    // The decoder's end gives back the image it holds: a failed decode must not keep it.
    try {
        if (decoderBegun)
            regionDecoder_->end();
    } catch (...) {
    }
    // Errors while cleaning up are swallowed, so readRegion returns the status of the first
    // failure.
    try {
        if (buffer.inPass())
            buffer.endPass();
    } catch (...) {
    }
}

} // namespace Quorvel
