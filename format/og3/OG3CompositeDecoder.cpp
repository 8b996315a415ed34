/*
 * Keeps one slot per image of the mosaic's container, each holding that tile's decoder or none.
 * When decoders are not made on demand, open builds and opens every OG3 tile's decoder at once.
 * When they are, open only counts each OG3 tile's coded-block objects and leaves the slots empty;
 * acquireTileDecoder then makes and opens a decoder when a request reaches the tile, and
 * releaseTileDecoder drops it again. The file form turns on-demand making on in its constructor
 * and makes each tile's decoder an OG3FileDecoder with its memory model.
 */
#include "format/og3/OG3CompositeDecoder.h"

#include "format/container/ContainerStatus.h"
#include "format/container/ImageContainer.h"
#include "format/container/OG3BlockDataObject.h"
#include "format/og3/OG3CompositeImageInfo.h"
#include "format/og3/OG3FileDecoder.h"

#include <new>

namespace Quorvel {

namespace {

// The number of coded-block objects of each image, in one walk of the container.
int countBlockDataObjects(ImageContainer& images, size_t count, std::vector<int>& counts)
{
    // Counts start at zero, so an image the walk never meets reads as having no coded-block
    // objects.
    counts.assign(count, 0);
    // The block-data object type is registered before the search; a nonzero status from either
    // step ends the count and is returned as is.
    if (const int status = images.registerType(new (std::nothrow) OG3BlockDataObjectType))
        return status;
    std::vector<DBObject*> found;
    if (const int status = images.findObjects(DBObjectHeader(OBJECT_KIND_OG3_BLOCK_DATA, -1, -1, -1, 255, 255), found))
        return status;
    for (DBObject* object : found) {
        // A null object is given index -1, so it is skipped along with objects whose header index
        // lies outside the image list and objects not of the block-data class.
        const int32_t index = object ? object->header().index : -1;
        if (index >= 0 && size_t(index) < count && dynamic_cast<OG3BlockDataObject*>(object))
            ++counts[size_t(index)];
    }
    return 0;
}

} // namespace

OG3CompositeDecoder::OG3CompositeDecoder(OG3CompositeImageInfo* description) : description_(description) {}

OG3CompositeDecoder::~OG3CompositeDecoder() = default;

OG3ImageInfo* OG3CompositeDecoder::imageInfo() const
{
    return description_;
}

ImageContainer* OG3CompositeDecoder::container() const
{
    return description_ ? description_->container() : nullptr;
}

int OG3CompositeDecoder::open()
{
    ImageContainer* images = container();
    if (images == nullptr)
        return DB_STS_NOT_FOUND;
    const size_t count = images->imageList().size();
    tiles_.clear();
    tiles_.resize(count);
    std::vector<int> blockObjects;
    // Counting runs only on demand, so blockObjects stays empty otherwise and is indexed only
    // under that same condition below.
    if (onDemand_)
        if (const int status = countBlockDataObjects(*images, count, blockObjects))
            return status;
    for (size_t i = 0; i < count; ++i) {
        const auto index = int32_t(i);
        if (onDemand_) {
            // What a tile's decoder would find first, without its block table.
            if (description_->tileImageInfo(index) != nullptr && blockObjects[i] != 1)
                return blockObjects[i] == 0 ? DB_STS_NO_TYPE : DB_STS_MALFORMED;
            tiles_[i].imageIndex = index;
            continue;
        }
        std::unique_ptr<OG3Decoder> decoder(makeTileDecoder(index));
        // A null from makeTileDecoder leaves the slot without a decoder and is not an error.
        if (decoder)
            if (const int status = decoder->open())
                return status;
        tiles_[i] = TileEntry{index, std::move(decoder)};
    }
    return 0;
}

OG3Decoder* OG3CompositeDecoder::tileDecoder(int32_t imageIndex) const
{
    if (imageIndex < 0 || size_t(imageIndex) >= tiles_.size())
        return nullptr;
    return tiles_[size_t(imageIndex)].decoder.get();
}

int OG3CompositeDecoder::acquireTileDecoder(int32_t imageIndex, OG3Decoder*& decoder)
{
    decoder = nullptr;
    if (imageIndex < 0 || size_t(imageIndex) >= tiles_.size())
        return DB_STS_NOT_FOUND;
    TileEntry& entry = tiles_[size_t(imageIndex)];
    // A decoder is stored only after its open succeeds, so a failed open leaves the slot empty and
    // the next call tries again.
    if (!entry.decoder) {
        std::unique_ptr<OG3Decoder> made(makeTileDecoder(imageIndex));
        if (!made)
            return 0;
        if (const int status = made->open())
            return status;
        entry.decoder = std::move(made);
    }
    decoder = entry.decoder.get();
    return 0;
}

void OG3CompositeDecoder::releaseTileDecoder(int32_t imageIndex)
{
    // Resetting the slot destroys the decoder, so pointers to it handed out earlier by
    // acquireTileDecoder or tileDecoder must not be used after this.
    if (onDemand_ && imageIndex >= 0 && size_t(imageIndex) < tiles_.size())
        tiles_[size_t(imageIndex)].decoder.reset();
}

size_t OG3CompositeDecoder::openTileDecoders() const
{
    size_t open = 0;
    for (const TileEntry& entry : tiles_)
        open += entry.decoder ? 1 : 0;
    return open;
}

OG3FileCompositeDecoder::OG3FileCompositeDecoder(OG3CompositeImageInfo* description, MemoryModel model)
    : OG3CompositeDecoder(description), model_(model)
{
    // Set before open runs, so open only checks block objects and leaves tile decoders to
    // acquireTileDecoder.
    onDemand_ = true;
}

OG3Decoder* OG3FileCompositeDecoder::makeTileDecoder(int32_t imageIndex)
{
    OG3ImageInfo* info = compositeInfo()->tileImageInfo(imageIndex);
    return info ? new (std::nothrow) OG3FileDecoder(info, model_) : nullptr;
}

} // namespace Quorvel
