#pragma once
// The source of one Quiblet document, whatever form the server sent it in: it plans the requests
// for a region, takes in the answers, tells whether a region is complete, decodes regions and
// saves or loads what it holds. Statuses are integers, 0 meaning success.
#include "image/ImageRect.h"

#include <memory>

namespace Quorvel {

class ImageReader;
class QVStream;
class RegionDecoder;
class SceneBuffer;

class QuibletSource {
public:
    QuibletSource();
    virtual ~QuibletSource();

    QuibletSource(const QuibletSource&) = delete;
    QuibletSource& operator=(const QuibletSource&) = delete;

    // Writes the whole held content.
    virtual int save(QVStream& out) = 0;
    // Adds content read from a stream (what save wrote).
    virtual int load(QVStream& in) = 0;
    // The request for what a level needs before its region data; needed tells whether out holds one.
    virtual int writeLevelRequest(QVStream& out, const ImageRect& rect, int level, bool& needed) = 0;
    // The request for the region's data; needed tells whether out holds one.
    virtual int writeRegionRequest(QVStream& out, const ImageRect& rect, int level, bool& needed) = 0;
    // Decodes the region at the level into the buffer, with what the source holds: 0, the code of
    // a QVUtilException, or 32010 for any other failure.
    virtual int readRegion(SceneBuffer& buffer, const ImageRect& region, int level);
    // Adds what the answer to that request carries.
    virtual int applyResponse(QVStream& request, QVStream& response) = 0;
    virtual bool isComplete(const ImageRect& rect, int level) = 0;

    // Null until the source has been built.
    ImageReader* imageReader() const { return reader_.get(); }
    RegionDecoder* regionDecoder() const { return regionDecoder_.get(); }

protected:
    // The reader and the region decoder it made; the source owns both.
    void setDecoding(std::unique_ptr<ImageReader> reader, std::unique_ptr<RegionDecoder> regionDecoder);
    // Destroys the region decoder, then the reader: a derived source calls it before the parts
    // the reader works on go.
    void releaseDecoding();

private:
    void finishFailedRead(SceneBuffer& buffer, bool decoderBegun);

    std::unique_ptr<ImageReader> reader_;
    std::unique_ptr<RegionDecoder> regionDecoder_;
};

} // namespace Quorvel
