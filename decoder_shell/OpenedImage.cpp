/*
 * Keeps the summary of the opened image and one request format made from it at open, so later
 * requests are checked against that format, and reads a reader's georeference. Until open runs,
 * getInfo and validate answer E_FAIL.
 */
#include "decoder_shell/OpenedImage.h"

#include "image/ImageReader.h"

#include <cmath>
#include <cstring>

namespace Quorvel {

OpenedImage::OpenedImage()
{
    // The summary of an object that has opened nothing: all zero.
    info_.width = 0;
    info_.height = 0;
    info_.maxMagnification = 0.0;
    info_.minMagnification = 0.0;
    std::memset(&defaultFormat_, 0, sizeof defaultFormat_);
}

void OpenedImage::open(const ImageInfo& summary)
{
    info_ = summary;
    ImageRequest request{};
    // The view is the whole image at magnification 1: a 4000 by 3000 image gives the rectangle 0,
    // 0, 4000, 3000. Only the format that initImageRequest fills in is kept, so the request's
    // buffer is freed at once.
    const ViewState view{{0.0, 0.0, double(info_.width), double(info_.height)}, 1.0};
    initImageRequest(request, view, info_, false);
    defaultFormat_ = request.format;
    request.freeBuffer();
    opened_ = true;
}

HRESULT OpenedImage::getInfo(ImageInfo* out) const
{
    if (!opened_)
        return E_FAIL;
    if (!out)
        return E_INVALIDARG;
    *out = info_;
    return S_OK;
}

HRESULT OpenedImage::validate(ImageRequest* request) const
{
    if (!request)
        return E_INVALIDARG;
    if (!opened_)
        return E_FAIL;
    return validateImageRequest(*request, defaultFormat_, info_);
}

bool readerGeoReference(ImageReader& reader, GeoReference& out)
{
    if (!reader.hasGeoData())
        return false;
    reader.getXOrigin(out.xOrigin);
    reader.getYOrigin(out.yOrigin);
    reader.getXResolution(out.xResolution);
    reader.getYResolution(out.yResolution);
    // Only the size of the y step is kept: a reader's -0.5 is reported as 0.5.
    out.yResolution = std::fabs(out.yResolution);
    return true;
}

} // namespace Quorvel
