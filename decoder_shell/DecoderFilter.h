#pragma once
// The two bases of the decoder classes. DecoderFilter implements IImageDecoder by forwarding
// to an inner decoder, so decoders can be chained and a host finds an interface anywhere down
// the chain; DecoderBase adds the host's source object.
#include "decoder_shell/com/ComObjectRoot.h"
#include "decoder_shell/com/QVInterfaces.h"

namespace Quorvel {

class DecoderFilter : public ComObjectRoot, public ComInterface<DecoderFilter, IImageDecoder> {
public:
    DecoderFilter() = default;
    // Releases the inner decoder.
    ~DecoderFilter() override;

    // IImageDecoder. Without an inner decoder every forwarded operation fails with E_FAIL.
    HRESULT GetImageInfo(ImageInfo* out) override;
    HRESULT ReadRegion(ImageRequest* request, int mode, IProgressSink* progress) override;
    HRESULT SetSource(IContentSource* source) override;
    HRESULT GetSource(IContentSource** out) override;
    HRESULT Open() override;
    // This object's interfaces first, then the inner decoder's chain.
    HRESULT QueryChained(REFIID iid, void** out) override;
    // The filter goes directly below this object, the old chain below the filter.
    HRESULT InsertInner(IImageDecoder* filter) override;
    // Hands out the inner decoder and puts its own inner decoder in its place.
    HRESULT RemoveInner(IImageDecoder** out) override;
    HRESULT GetInner(IImageDecoder** out) override;

    HRESULT internalQueryInterface(REFIID iid, void** out) override;

    IImageDecoder* imageDecoder() { return this; }

private:
    IImageDecoder* inner_ = nullptr;
};

class DecoderBase : public DecoderFilter {
public:
    DecoderBase() = default;
    // Releases the source.
    ~DecoderBase() override;

    // Keeps the source (counted) in place of the previous one. 0.
    HRESULT SetSource(IContentSource* source) override;
    // The source, counted, or null. 0.
    HRESULT GetSource(IContentSource** out) override;

    HRESULT internalQueryInterface(REFIID iid, void** out) override;

private:
    IContentSource* source_ = nullptr;
};

} // namespace Quorvel
