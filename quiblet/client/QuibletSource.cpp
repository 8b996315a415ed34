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
    try {
        if (!regionDecoder_)
            return QB_STS_REGION_DECODE;
        RegionDecoder& decoder = *regionDecoder_;
        if (decoder.acceptsLevel() && (level >= 0 || decoder.acceptsNegativeLevel()))
            decoder.setLevel(level);
        decoder.setRegion(region);
        buffer.beginPass();
        decoder.begin();
        decoder.decodeRegion(buffer);
        decoder.end();
        buffer.endPass();
        return 0;
    } catch (const QVUtilException& e) {
        return e.code();
    } catch (...) {
        return QB_STS_REGION_DECODE;
    }
}

} // namespace Quorvel
