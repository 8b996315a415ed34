#pragma once
// What a decoder object tells hosts about the image it opened: the 48-byte summary, the request
// format it prefers (the whole image at magnification 1), and the georeference its reader holds.
#include "interfaces/QVInterfaces.h"

namespace Quorvel {

class ImageReader;

class OpenedImage {
public:
    OpenedImage();

    // Keeps the summary and makes the default format from it; the object is then open.
    void open(const ImageInfo& summary);
    bool isOpen() const { return opened_; }

    // E_FAIL before open, E_INVALIDARG for a null out.
    HRESULT getInfo(ImageInfo* out) const;
    // E_INVALIDARG for a null request, E_FAIL before open, else the request checked against the
    // default format (rewritten where the summary allows, see validateImageRequest).
    HRESULT validate(ImageRequest* request) const;

private:
    bool opened_ = false;
    ImageInfo info_;
    ImageRequestFormat defaultFormat_{};
};

// The reader's own georeference, its y resolution made positive; false when it has none.
bool readerGeoReference(ImageReader& reader, GeoReference& out);

} // namespace Quorvel
