/*
 * Implements the content proxy, which stands in for a host's source before the host knows which
 * decoder suits it. Open stores the source's name, then open() sets the fixed extension and MIME
 * type and reads the image's "USER::" text metadata through a decoder that it opens and keeps. The
 * first CreateDecoder hands that kept decoder over; later calls open new decoders, trying the
 * Ondril class before the Quiblet class. The source is held counted from SetSource until it is
 * replaced or the proxy is destroyed.
 */
#include "decoder_shell/ContentProxy.h"

#include "decoder_shell/DecoderModule.h"
#include "quiblet/client/ByteBufferText.h"
#include "support/MetadataValue.h"

#include <cstring>

namespace Quorvel {

namespace {

constexpr char PROXY_EXTENSION[] = "ond";
constexpr char PROXY_MIME_TYPE[] = "image/x-ondril-image";
constexpr char USER_PREFIX[] = "USER::";
// The prefix length without the terminating NUL that sizeof counts, used by the strncmp in
// importUserMetadata.
constexpr size_t USER_PREFIX_LENGTH = sizeof USER_PREFIX - 1;
constexpr char SECTION_SEPARATOR[] = "::";
constexpr int STREAM_KIND_BYTES = 1;

// Reader open mode 1 with the file closed between accesses: a proxy's decoder may sit unused.
constexpr int PROXY_OPEN_MODE = 1;

// Nulls the pointer after releasing it, so a second call on the same variable, or a call on null,
// does nothing.
template <class Itf>
void releaseInterface(Itf*& itf)
{
    if (itf)
        itf->Release();
    itf = nullptr;
}

} // namespace

HRESULT createContentProxy(IUnknown* outer, void** out)
{
    return createComObject<ContentProxy>(outer, out);
}

ContentProxyBase::~ContentProxyBase()
{
    releaseInterface(source_);
}

HRESULT ContentProxyBase::internalQueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (IsEqualIID(iid, IID_IContentProxy) || IsEqualIID(iid, IID_IContentProxy2) ||
        IsEqualIID(iid, IID_IContentProxy3))
        return answer(static_cast<IContentProxy*>(this), out);
    return E_NOINTERFACE;
}

HRESULT ContentProxyBase::Open()
{
    if (!source_)
        return E_FAIL;
    IByteBuffer* buffer = nullptr;
    HRESULT hr = source_->GetName(&buffer);
    if (FAILED(hr)) {
        releaseInterface(buffer);
        return hr;
    }
    if (!buffer)
        return E_FAIL;
    // The host's buffer need not be terminated; an empty or unreadable one names nothing.
    std::string name;
    // Whatever text the buffer holds, possibly none, becomes the proxy's name before open() runs,
    // and it stays even when open() fails.
    byteBufferText(buffer, name, false);
    name_ = name;
    releaseInterface(buffer);
    return open();
}

HRESULT ContentProxyBase::SetSource(IContentSource* source)
{
    // The new source is counted before the old one is released, so passing the source already held
    // does not free it.
    if (source)
        source->AddRef();
    releaseInterface(source_);
    source_ = source;
    return S_OK;
}

HRESULT ContentProxyBase::GetSource(IContentSource** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = source_;
    if (source_)
        source_->AddRef();
    return S_OK;
}

HRESULT ContentProxyBase::CreateDecoder(IUnknown* outer, IImageDecoder** out)
{
    if (!source_)
        return E_FAIL;
    return createDecoder(outer, out);
}

ContentProxy::~ContentProxy()
{
    releaseInterface(keptDecoder_);
}

HRESULT ContentProxy::internalQueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_INVALIDARG;
    if (IsEqualIID(iid, IID_IUserMetadata))
        return answer(static_cast<IUserMetadata*>(this), out);
    return ContentProxyBase::internalQueryInterface(iid, out);
}

HRESULT ContentProxy::open()
{
    extension_ = PROXY_EXTENSION;
    mimeType_ = PROXY_MIME_TYPE;
    return importUserMetadata();
}

HRESULT ContentProxy::createClassDecoder(REFCLSID clsid, IImageDecoder** out)
{
    IClassFactory* factory = nullptr;
    // The class object comes from this library's own object map, not from any other registration.
    HRESULT hr = findClassObject(decoderObjectMap, clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr))
        return hr;
    hr = factory->CreateInstance(nullptr, IID_IImageDecoder, reinterpret_cast<void**>(out));
    factory->Release();
    return hr;
}

HRESULT ContentProxy::openDecoder(REFCLSID clsid, IImageDecoder** out)
{
    IImageDecoder* decoder = nullptr;
    HRESULT hr = createClassDecoder(clsid, &decoder);
    if (FAILED(hr))
        return hr;
    hr = decoder->SetSource(source());
    if (SUCCEEDED(hr)) {
        // Only the Ondril decoder has open options.
        IOpenOptions* options = nullptr;
        if (SUCCEEDED(decoder->QueryInterface(IID_IOpenOptions, reinterpret_cast<void**>(&options))) && options) {
            // Set before Open, which derives the reader's open type from these options.
            options->SetOpenFlag(false);
            options->SetOpenMode(PROXY_OPEN_MODE);
        }
        releaseInterface(options);
        hr = decoder->Open();
    }
    // On failure the decoder is released and *out is left as it was; on success the caller owns
    // the creation reference.
    if (FAILED(hr)) {
        releaseInterface(decoder);
        return hr;
    }
    *out = decoder;
    return hr;
}

HRESULT ContentProxy::createDecoder(IUnknown* outer, IImageDecoder** out)
{
    if (outer || !out)
        return E_INVALIDARG;
    *out = nullptr;
    {
        QVMutexLock lock(mutex_);
        // Ownership of the kept decoder moves to the caller and the member is cleared, so the next
        // call opens a fresh decoder.
        if (keptDecoder_) {
            *out = keptDecoder_;
            keptDecoder_ = nullptr;
            return S_OK;
        }
    }
    const HRESULT hr = openDecoder(CLSID_OndrilDecoder, out);
    // Out of memory is returned at once rather than retried; any other Ondril failure falls
    // through to a Quiblet decoder, whose result is final.
    if (SUCCEEDED(hr) || hr == E_OUTOFMEMORY)
        return hr;
    return openDecoder(CLSID_QuibletDecoder, out);
}

HRESULT ContentProxy::importUserMetadata()
{
    QVMutexLock lock(mutex_);
    if (!keptDecoder_) {
        IImageDecoder* decoder = nullptr;
        const HRESULT hr = createDecoder(nullptr, &decoder);
        if (FAILED(hr))
            return hr;
        keptDecoder_ = decoder;
    }
    IMetadataAccess* metadata = nullptr;
    const HRESULT hr = keptDecoder_->QueryInterface(IID_IMetadataAccess, reinterpret_cast<void**>(&metadata));
    if (FAILED(hr))
        return hr;
    if (!metadata)
        return E_NOINTERFACE;
    if (SUCCEEDED(metadata->First())) {
        do {
            const char* key = nullptr;
            int keySize = 0;
            int valueType = 0;
            MetadataValueInfo value{};
            // Only records whose first value is text and whose key starts with "USER::" are taken,
            // stored under the full key. A later record with the same key overwrites an earlier
            // one, and a value that is not text is stored as empty text.
            if (SUCCEEDED(metadata->GetRecordInfo(&key, &keySize, nullptr, nullptr, &valueType)) && key &&
                valueType == METADATA_STRING && std::strncmp(key, USER_PREFIX, USER_PREFIX_LENGTH) == 0 &&
                SUCCEEDED(metadata->GetFirstValue(&value))) {
                userMetadata_[key] = value.type == METADATA_STRING && value.value.text ? value.value.text : "";
            }
        } while (SUCCEEDED(metadata->Next()));
    }
    metadata->Release();
    // This is the QueryInterface result, a success whether or not any record matched.
    return hr;
}

HRESULT ContentProxy::getStream(void** out)
{
    if (!source())
        return E_FAIL;
    IByteStreamProvider* provider = nullptr;
    const HRESULT hr = source()->QueryInterface(IID_IByteStreamProvider, reinterpret_cast<void**>(&provider));
    if (FAILED(hr))
        return hr;
    if (!provider)
        return E_NOINTERFACE;
    const HRESULT result = provider->GetStream(out);
    provider->Release();
    return result;
}

HRESULT ContentProxy::getStreamEx(int reserved, int kind, void** out)
{
    // getStreamEx(0, 1, out) is the same as getStream(out); any other pair fails without touching
    // out.
    if (reserved != 0 || kind != STREAM_KIND_BYTES)
        return E_INVALIDARG;
    return getStream(out);
}

const char* ContentProxy::Lookup(const char* name)
{
    return LookupInSection(name, nullptr);
}

const char* ContentProxy::LookupInSection(const char* name, const char* section)
{
    if (!name)
        return nullptr;
    std::string key = USER_PREFIX;
    // Name "title" in section "doc" looks up "USER::doc::title"; a null or empty section looks up
    // "USER::title". The returned text lives in the map until that entry is replaced or the proxy
    // is destroyed.
    if (section && *section)
        key.append(section).append(SECTION_SEPARATOR);
    key.append(name);
    const auto found = userMetadata_.find(key);
    return found == userMetadata_.end() ? nullptr : found->second.c_str();
}

} // namespace Quorvel
