/*
 * Opens one image of a stream-backed container. After the single-image open it checks the record,
 * builds a block reader over a duplicate of the container's stream, resolves the memory model and
 * walks the reader once into the block cache's table. Block sources made later each read through
 * their own duplicated stream and reader but share that one cache.
 */
#include "format/og3/OG3FileDecoder.h"

#include "format/container/ContainerStatus.h"
#include "format/container/ImageContainer.h"
#include "format/og3/OG3BlockReader.h"
#include "format/og3/OG3BlockSource.h"
#include "support/QVStreamUtils.h"

#include <new>

namespace Quorvel {

OG3FileDecoder::OG3FileDecoder(OG3ImageInfo* description, MemoryModel model)
    : OG3SingleDecoder(description), model_(model)
{
}

OG3FileDecoder::~OG3FileDecoder() = default;

QVStream* OG3FileDecoder::duplicateContainerStream() const
{
    StreamImageContainer* images = dynamic_cast<StreamImageContainer*>(container());
    return images != nullptr ? images->duplicateStream() : nullptr;
}

int OG3FileDecoder::open()
{
    // This is cleared first so that a failed reopen also stops makeBlockSource from handing out
    // sources over a table that was not built.
    ready_ = false;
    if (const int status = OG3SingleDecoder::open())
        return status;
    if (const int status = record_.validate())
        return status;
    // Held here until the reader has taken it, whichever way its making ends.
    OwnedStream duplicate(duplicateContainerStream());
    if (duplicate == nullptr)
        return DB_STS_POSITION;
    reader_.reset(new (std::nothrow) OG3BlockReader(record_, *object_, duplicate.get(), true, record_.bit2Flag));
    if (!reader_)
        return DB_STS_NO_MEMORY;
    duplicate.release();
    // The model is resolved from the setting, the block-data object and the record, so this comes
    // after the object is found and the record is validated.
    model_ = resolveMemoryModel(readMemoryModelSetting(), *object_, record_);
    cache_.reset(new (std::nothrow) OG3BlockCache(record_, model_));
    if (!cache_)
        return DB_STS_NO_MEMORY;
    const int status = cache_->buildTable(*reader_);
    ready_ = status == 0;
    return status;
}

OG3BlockSource* OG3FileDecoder::makeBlockSource()
{
    if (!ready_)
        return nullptr;
    OwnedStream duplicate(duplicateContainerStream());
    if (duplicate == nullptr)
        return nullptr;
    std::unique_ptr<OG3BlockReader> reader(
        new (std::nothrow) OG3BlockReader(record_, *object_, duplicate.get(), true, record_.bit2Flag));
    if (!reader)
        return nullptr;
    duplicate.release();
    OG3BlockSource* source = new (std::nothrow) OG3BlockSource(*cache_, std::move(reader));
    // A source that reports not ok is deleted here, so the caller gets either null or a source
    // whose ok() held.
    if (source != nullptr && !source->ok()) {
        delete source;
        return nullptr;
    }
    return source;
}

} // namespace Quorvel
