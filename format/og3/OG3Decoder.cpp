/*
 * Finds an OG3 image's block-data object in its container and keeps a copy of the image's record.
 * The copy's block order kind and layout come from that object, not from the description.
 */
#include "format/og3/OG3Decoder.h"

#include "format/container/ContainerStatus.h"
#include "format/container/ImageContainer.h"
#include "format/container/OG3BlockDataObject.h"
#include "format/og3/OG3ImageInfo.h"

#include <new>

namespace Quorvel {

ImageContainer* OG3SingleDecoder::container() const
{
    return description_ != nullptr ? description_->container() : nullptr;
}

int OG3SingleDecoder::open()
{
    ImageContainer* images = container();
    if (images == nullptr)
        return DB_STS_NOT_FOUND;
    if (const int status = images->registerType(new (std::nothrow) OG3BlockDataObjectType))
        return status;
    const int32_t index = static_cast<int32_t>(description_->record().imageIndex);
    DBObject* found = nullptr;
    if (const int status =
            images->getObject(DBObjectHeader(OBJECT_KIND_OG3_BLOCK_DATA, -1, -1, index, 255, 255), found))
        return status;
    // If the found object is of another type, object_ stays null, so blockDataObject() cannot be
    // relied on after a failed open.
    object_ = dynamic_cast<OG3BlockDataObject*>(found);
    if (object_ == nullptr)
        return DB_STS_NO_TYPE;
    record_ = description_->record();
    record_.blockOrderKind = object_->orderKind;
    record_.blockLayout = object_->layout;
    return 0;
}

} // namespace Quorvel
