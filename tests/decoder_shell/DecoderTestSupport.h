#pragma once
// Host-side objects and a scripted pipeline end for the decoder object's tests: a byte buffer,
// a content source offering a file name, a stream, both or neither, a progress sink that
// records what it hears, and a region decoder that paints a known image.
#include "decoder_shell/com/QVInterfaces.h"
#include "image/RegionDecoder.h"
#include "support/QVDynamicMemStream.h"

#include <atomic>
#include <string>
#include <vector>

namespace QVTest {

// A counted heap object with the three IUnknown slots over one interface.
template <class Itf, const GUID& itfId>
class HostObject : public Itf {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_INVALIDARG;
        void* itf = nullptr;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, itfId))
            itf = static_cast<Itf*>(this);
        else
            itf = otherInterface(iid);
        *out = itf;
        if (!itf)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ULONG(++references_); }
    ULONG Release() override
    {
        const int left = --references_;
        if (left == 0)
            delete this;
        return ULONG(left);
    }
    static int alive() { return alive_; }
    int references() const { return references_.load(); }

protected:
    HostObject() { ++alive_; }
    virtual ~HostObject() { --alive_; }
    // Interfaces other than IUnknown and Itf; null for none.
    virtual void* otherInterface(REFIID) { return nullptr; }

private:
    std::atomic<int> references_{1};
    static inline std::atomic<int> alive_{0};
};

class HostByteBuffer : public HostObject<Quorvel::IByteBuffer, Quorvel::IID_IByteBuffer> {
public:
    static HostByteBuffer* create(const void* data, size_t size);
    static HostByteBuffer* createText(const std::string& text, bool terminated = true);

    HRESULT SetData(const void* data, unsigned length) override;
    unsigned GetSize() override { return unsigned(bytes_.size()); }
    void* GetData() override { return bytes_.empty() ? nullptr : bytes_.data(); }
    HRESULT GetDataAndSize(void** data, int* size) override;

    bool failGetDataAndSize = false;

private:
    std::vector<unsigned char> bytes_;
};

// What IByteStreamProvider::GetStream hands out: the object's interface pointer directly
// followed by the stream.
class HostStreamObject : public IUnknown, public Quorvel::QVDynamicMemStream {
public:
    // A closed memory stream holding the bytes.
    static HostStreamObject* create(const std::vector<uint8_t>& bytes);

    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override { return ULONG(++references_); }
    ULONG Release() override;
    static int alive() { return alive_; }

private:
    HostStreamObject() { ++alive_; }
    ~HostStreamObject() override { --alive_; }
    std::atomic<int> references_{1};
    static inline std::atomic<int> alive_{0};
};

// A source object: a file name (IFileNameProvider) and/or a stream (IByteStreamProvider).
class HostContentSource : public HostObject<Quorvel::IContentSource, Quorvel::IID_IContentSource>,
                          public Quorvel::IFileNameProvider,
                          public Quorvel::IByteStreamProvider {
public:
    // An empty path offers no file name; null bytes no stream.
    static HostContentSource* create(const std::string& path, const std::vector<uint8_t>* bytes);

    using Base = HostObject<Quorvel::IContentSource, Quorvel::IID_IContentSource>;
    HRESULT QueryInterface(REFIID iid, void** out) override { return Base::QueryInterface(iid, out); }
    ULONG AddRef() override { return Base::AddRef(); }
    ULONG Release() override { return Base::Release(); }
    HRESULT ReservedSlot3() override { return E_NOTIMPL; }
    HRESULT GetName(Quorvel::IByteBuffer** name) override;
    HRESULT ReservedSlot4() override { return E_NOTIMPL; }
    HRESULT GetFileName(Quorvel::IByteBuffer** out) override;
    HRESULT GetStream(void** out) override;

    HRESULT failGetStream = S_OK;
    HRESULT failGetFileName = S_OK;
    HRESULT failGetName = S_OK;
    int getStreamCalls = 0;

protected:
    void* otherInterface(REFIID iid) override;

private:
    std::string path_;
    bool hasStream_ = false;
    std::vector<uint8_t> bytes_;
};

// Makes an object of the class as a host makes it: through the registry where the test program
// registers the built library, else through the class creators linked into the program. Null
// when it cannot be made.
Quorvel::IImageDecoder* createDecoder(const GUID& clsid);

// Writes the bytes to the path, then makes a decoder object (createDecoder), gives it the open
// flag and opens it over the file's name: Open's result, or E_FAIL when no object was made. The
// object made is left in `decoder` (null when none); one already there is released first.
HRESULT openRegisteredDecoder(const std::string& path, const std::vector<uint8_t>& bytes,
                              Quorvel::IImageDecoder*& decoder, bool openFlag = true);

// A host's 8-bit RGB read of a rectangle at a magnification into rows of exactly its width,
// the memory filled with UNWRITTEN first.
struct RgbRead {
    static constexpr uint8_t UNWRITTEN = 0xA5;

    RgbRead(double x, double y, int32_t width, int32_t height, double magnification);

    Quorvel::ImageRequest request{};
    std::vector<uint8_t> memory;
};

class RecordingProgressSink : public Quorvel::IProgressSink {
public:
    void begin() override { events.push_back("begin"); }
    void progress(double value) override { events.push_back("progress " + std::to_string(int(value))); }
    void end(int code) override { events.push_back("end " + std::to_string(code)); }

    std::vector<std::string> events;
};

// The sample of band b at (x, y) of level `level` of the painted image.
uint8_t paintedSample(int32_t x, int32_t y, int32_t band, int32_t level);

// A region decoder over a painted RGB 8-bit image of width x height at level 0: at level n it
// is ceil(width / 2^n) x ceil(height / 2^n), at level -n width x 2^n by height x 2^n. Pixels
// outside the image are left to the scene buffer's background.
class PaintedRegionDecoder : public Quorvel::RegionDecoder {
public:
    PaintedRegionDecoder(int32_t width, int32_t height, bool acceptsLevel = true, bool acceptsNegativeLevel = true);

    void begin() override { ++begins; }
    int32_t decodeRegion(Quorvel::SceneBuffer& buffer) override;
    void end() override { ++ends; }

    int begins = 0;
    int ends = 0;
    int decodes = 0;
    int32_t throwOnDecode = 0; // a QVUtilException code to throw, when non-zero

private:
    int32_t width_;
    int32_t height_;
};

} // namespace QVTest
