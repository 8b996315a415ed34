#pragma once
// The content proxy: a host that holds a source but does not know which decoder suits it gives
// the source to a proxy, opens it, and asks for the extension and MIME type it stands for, the
// image's "USER::" metadata, the source's stream, and a decoder: an Ondril decoder when one opens
// the source, else a Quiblet decoder. Open already opens one decoder (to read the metadata) and
// keeps it for the first CreateDecoder.
#include "decoder_shell/com/ComObjectRoot.h"
#include "decoder_shell/com/QVInterfaces.h"
#include "support/QVMutex.h"

#include <map>
#include <string>

namespace Quorvel {

class ContentProxyBase : public ComObjectRoot, public ComInterface<ContentProxyBase, IContentProxy> {
public:
    ContentProxyBase() = default;
    // Releases the source.
    ~ContentProxyBase() override;

    // The three IContentProxy identifiers; nothing else.
    HRESULT internalQueryInterface(REFIID iid, void** out) override;

    // Object operations; the base stands for no content.
    virtual HRESULT open() { return E_FAIL; }
    virtual HRESULT createDecoder(IUnknown*, IImageDecoder**) { return E_FAIL; }
    virtual int isSupported() { return 0; }
    virtual const char* mimeType() { return nullptr; }
    virtual const char* extension() { return nullptr; }
    virtual int capabilities() { return 1; }
    virtual HRESULT getStream(void**) { return E_FAIL; }
    virtual HRESULT getStreamEx(int, int, void**) { return E_FAIL; }

    // IContentProxy
    const char* GetMimeType() override { return mimeType(); }
    const char* GetExtension() override { return extension(); }
    // Fetches the source's name, then opens; E_FAIL without a source.
    HRESULT Open() override;
    HRESULT SetSource(IContentSource* source) override;
    HRESULT GetSource(IContentSource** out) override;
    const char* GetName() override { return name_.c_str(); }
    int IsSupported() override { return isSupported(); }
    int GetCapabilities() override { return capabilities(); }
    HRESULT GetStream(void** out) override { return getStream(out); }
    HRESULT GetStreamEx(int reserved, int kind, void** out) override { return getStreamEx(reserved, kind, out); }
    // E_FAIL without a source.
    HRESULT CreateDecoder(IUnknown* outer, IImageDecoder** out) override;

protected:
    IContentSource* source() const { return source_; }

private:
    IContentSource* source_ = nullptr;
    std::string name_;
};

class ContentProxy : public ContentProxyBase, public ComInterface<ContentProxy, IUserMetadata> {
public:
    ContentProxy() = default;
    // Releases the kept decoder.
    ~ContentProxy() override;

    // IUserMetadata first, then the base's.
    HRESULT internalQueryInterface(REFIID iid, void** out) override;

    // "ond" and "image/x-ondril-image" for any source, then the user metadata of a decoder that
    // opens it.
    HRESULT open() override;
    // The kept decoder first; then a new Ondril decoder, and when that does not open the
    // source, a new Quiblet decoder (whose Open failure is returned). No aggregation.
    HRESULT createDecoder(IUnknown* outer, IImageDecoder** out) override;
    int isSupported() override { return 1; }
    const char* mimeType() override { return mimeType_.c_str(); }
    const char* extension() override { return extension_.c_str(); }
    int capabilities() override { return 3; }
    // The stream of the source's IByteStreamProvider.
    HRESULT getStream(void** out) override;
    // Reserved 0 and kind 1 only.
    HRESULT getStreamEx(int reserved, int kind, void** out) override;

    // IUserMetadata: the text stored under "USER::" [section "::"] name, or null. Read
    // without a lock: hosts look up after Open has returned.
    const char* Lookup(const char* name) override;
    const char* LookupInSection(const char* name, const char* section) override;

protected:
    // A new decoder of the library's class, opened over nothing yet; the class's creation
    // failure otherwise.
    virtual HRESULT createClassDecoder(REFCLSID clsid, IImageDecoder** out);

private:
    // The text "USER::" records of the kept decoder (opened first when none is kept) into the
    // user map, under the mutex.
    HRESULT importUserMetadata();
    // A new decoder of the class over the proxy's source, opened; its failure otherwise.
    HRESULT openDecoder(REFCLSID clsid, IImageDecoder** out);

    std::string mimeType_;
    std::string extension_;
    IImageDecoder* keptDecoder_ = nullptr;
    std::map<std::string, std::string> userMetadata_;
    QVMutex mutex_;
};

// The object map's creator of the class.
HRESULT createContentProxy(IUnknown* outer, void** out);

} // namespace Quorvel
