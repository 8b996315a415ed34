#pragma once
// The source of a Quiblet document sent as a message list: an older-generation image rebuilt
// from the schema, whose blocks arrive in answers and wait in a tile cache.
#include "quiblet/client/QuibletSource.h"

#include <memory>

namespace Quorvel {

class MessageList;
class OG2ImageReader;
class QuibletDocumentImage;
class TileCache;

class MessageListSource : public QuibletSource {
public:
    MessageListSource();
    ~MessageListSource() override;

    // Reads the schema and builds the image, its reader and region decoder over a tile cache of
    // that capacity and byte limit (0xFFFFFFFF: none). 0, 32004 for a schema that does not
    // read, the code of a QVUtilException thrown while building (3001, 8002, 8004, ...).
    int parse(QVStream& in, unsigned capacity, unsigned byteLimit);

    // 32001 while nothing has arrived, and for any failure while writing.
    int save(QVStream& out) override;
    int load(QVStream& in) override;
    // A message list needs nothing before its region data: writes nothing, needed = false.
    int writeLevelRequest(QVStream& out, const ImageRect& rect, int level, bool& needed) override;
    // The planner's statuses; nothing left to ask is 0 with needed = false.
    int writeRegionRequest(QVStream& out, const ImageRect& rect, int level, bool& needed) override;
    // Stores the answer's tiles and packets; the request is not needed.
    int applyResponse(QVStream& request, QVStream& response) override;
    // Complete when the planner has nothing to ask for the region.
    bool isComplete(const ImageRect& rect, int level) override;

    bool isEmpty() const { return empty_; }
    // Null before a successful parse.
    QuibletDocumentImage* documentImage() const { return image_.get(); }
    TileCache* tileCache() const { return cache_.get(); }

private:
    int store(QVStream& in);

    // Destroyed in reverse: the image before the list and the cache it looks into.
    std::unique_ptr<TileCache> cache_;
    std::unique_ptr<MessageList> messages_;
    std::unique_ptr<QuibletDocumentImage> image_;
    OG2ImageReader* og2Reader_ = nullptr;
    bool empty_ = true;
};

} // namespace Quorvel
