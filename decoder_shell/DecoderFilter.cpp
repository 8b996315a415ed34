/*
 * Implements the forwarding decoder chain. DecoderFilter holds one counted reference to its inner
 * decoder, passes each image operation down to it, and QueryChained searches this object's
 * interfaces before the inner chain's. DecoderBase keeps the host's source itself, so its
 * SetSource and GetSource stop there instead of going down the chain.
 */
#include "decoder_shell/DecoderFilter.h"

namespace Quorvel {

DecoderFilter::~DecoderFilter()
{
    if (inner_)
        inner_->Release();
}

HRESULT DecoderFilter::GetImageInfo(ImageInfo* out)
{
    return inner_ ? inner_->GetImageInfo(out) : E_FAIL;
}

HRESULT DecoderFilter::ReadRegion(ImageRequest* request, int mode, IProgressSink* progress)
{
    if (!inner_)
        return E_FAIL;
    // Lets the inner decoder settle its summary before the read; its answer does not matter.
    ImageInfo info;
    inner_->GetImageInfo(&info);
    return inner_->ReadRegion(request, mode, progress);
}

HRESULT DecoderFilter::SetSource(IContentSource* source)
{
    return inner_ ? inner_->SetSource(source) : E_FAIL;
}

HRESULT DecoderFilter::GetSource(IContentSource** out)
{
    return inner_ ? inner_->GetSource(out) : E_FAIL;
}

HRESULT DecoderFilter::Open()
{
    return inner_ ? inner_->Open() : E_FAIL;
}

HRESULT DecoderFilter::QueryChained(REFIID iid, void** out)
{
    HRESULT hr = ComObjectRoot::QueryInterface(iid, out);
    if (FAILED(hr) && inner_)
        return inner_->QueryChained(iid, out);
    return hr;
}

HRESULT DecoderFilter::InsertInner(IImageDecoder* filter)
{
    if (!filter)
        return E_INVALIDARG;
    HRESULT hr = S_OK;
    if (inner_) {
        // With a chain A over B, inserting F into A first makes F insert B below itself, giving A,
        // F, B. If that step fails, A's chain is unchanged.
        hr = filter->InsertInner(inner_);
        if (FAILED(hr))
            return hr;
    }
    // The new filter is counted before the old inner decoder is released. When the filter is a
    // DecoderFilter, the old inner decoder stays alive through the reference the filter now holds.
    filter->AddRef();
    if (inner_)
        inner_->Release();
    inner_ = filter;
    return hr;
}

HRESULT DecoderFilter::RemoveInner(IImageDecoder** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (!inner_)
        return S_OK;
    IImageDecoder* removed = inner_;
    removed->AddRef();
    *out = removed;
    IImageDecoder* below = nullptr;
    // The caller keeps the extra reference to the removed decoder, and this object takes over the
    // counted reference that GetInner gives to the decoder below. The removed decoder still points
    // at that decoder too.
    HRESULT hr = removed->GetInner(&below);
    inner_ = below;
    removed->Release();
    return hr;
}

HRESULT DecoderFilter::GetInner(IImageDecoder** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = inner_;
    if (inner_)
        inner_->AddRef();
    return S_OK;
}

HRESULT DecoderFilter::internalQueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_INVALIDARG;
    if (IsEqualIID(iid, IID_IImageDecoder))
        return answer(static_cast<IImageDecoder*>(this), out);
    *out = nullptr;
    return E_NOINTERFACE;
}

DecoderBase::~DecoderBase()
{
    if (source_)
        source_->Release();
}

HRESULT DecoderBase::SetSource(IContentSource* source)
{
    if (source)
        source->AddRef();
    if (source_)
        source_->Release();
    source_ = source;
    return S_OK;
}

HRESULT DecoderBase::GetSource(IContentSource** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = source_;
    if (source_)
        source_->AddRef();
    return S_OK;
}

HRESULT DecoderBase::internalQueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    return DecoderFilter::internalQueryInterface(iid, out);
}

} // namespace Quorvel
