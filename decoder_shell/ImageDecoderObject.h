#pragma once
// What both decoder objects answer besides IImageDecoder: where the image lies (IGeoReference,
// read only) and its metadata (IMetadataAccess). Those two are looked up first, then the
// class's own interfaces, then the bases'.
#include "decoder_shell/CursorMetadataAccess.h"
#include "decoder_shell/DecoderFilter.h"

namespace Quorvel {

// Owner is the decoder class. It names its own interfaces with
//     void* ownInterface(REFIID iid);
// which gives the interface, or null when the object does not answer it (or not now).
template <class Owner>
class ImageDecoderObject : public DecoderBase,
                           public ComInterface<Owner, IGeoReference>,
                           public CursorMetadataAccess<Owner> {
public:
    HRESULT internalQueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_INVALIDARG;
        if (IsEqualIID(iid, IID_IGeoReference))
            return answer(static_cast<IGeoReference*>(this), out);
        if (IsEqualIID(iid, IID_IMetadataAccess))
            return answer(static_cast<IMetadataAccess*>(this), out);
        if (void* own = static_cast<Owner*>(this)->ownInterface(iid))
            return answer(own, out);
        return DecoderBase::internalQueryInterface(iid, out);
    }

    // Hosts read where the image lies; they cannot move it.
    HRESULT SetGeoReference(const GeoReference*) override { return E_NOTIMPL; }

protected:
    // countWithoutCursor: GetCount reports 0 records before Open instead of failing.
    explicit ImageDecoderObject(bool countWithoutCursor) : CursorMetadataAccess<Owner>(countWithoutCursor) {}
};

} // namespace Quorvel
