#pragma once
// The decoder of one image in a container read from a file or stream: at open it walks the
// image's block index once into the block table of its memory model; afterwards it hands out
// block sources that read one code block at a time.
#include "format/og3/OG3BlockCache.h"
#include "format/og3/OG3Decoder.h"

#include <memory>

namespace Quorvel {

class OG3BlockReader;
class OG3BlockSource;

class OG3FileDecoder : public OG3SingleDecoder {
public:
    // The model handed over is replaced at open by the decoder's own choice: the setting of
    // QV_OG3_MEMORY_MODEL and the image's size estimate.
    OG3FileDecoder(OG3ImageInfo* description, MemoryModel model);
    ~OG3FileDecoder() override;

    // 0, the statuses of the single-image open, 2005 for a record no table can hold, 2004 when
    // the container's stream cannot be duplicated, 2015 for a model without a table, or the
    // statuses of the index walk.
    int open() override;
    // A new block source with a reader over a stream of its own (the caller owns it); null
    // before a successful open or when the stream cannot be duplicated.
    OG3BlockSource* makeBlockSource();

    MemoryModel memoryModel() const { return model_; }
    OG3BlockCache* blockCache() const { return cache_.get(); }

private:
    QVStream* duplicateContainerStream() const;

    MemoryModel model_;
    std::unique_ptr<OG3BlockReader> reader_;
    std::unique_ptr<OG3BlockCache> cache_;
    bool ready_ = false;
};

} // namespace Quorvel
