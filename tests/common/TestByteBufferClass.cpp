/*
 * A minimal COM byte buffer and its class factory. The factory is registered with
 * CoRegisterClassObject for the life of a ScopedByteBufferClass, so code that creates
 * CLSID_ByteBufferClass in this process gets a TestByteBuffer. A process-wide atomic count of live
 * buffers, raised in the constructor and lowered in the destructor, lets tests check that every
 * buffer handed out was released.
 */
#include "tests/common/TestByteBufferClass.h"

#include "decoder_shell/com/QVInterfaces.h"

#include <atomic>
#include <cstring>
#include <vector>

namespace QVTest {

namespace {

std::atomic<int> buffersAlive{0};

class TestByteBuffer final : public Quorvel::IByteBuffer {
public:
    TestByteBuffer() { ++buffersAlive; }
    ~TestByteBuffer() { --buffersAlive; }

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (out == nullptr)
            return E_INVALIDARG;
        // A successful query adds a reference, so the caller owns the pointer it receives on top
        // of the creation reference.
        if (iid == IID_IUnknown || iid == Quorvel::IID_IByteBuffer) {
            *out = static_cast<Quorvel::IByteBuffer*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++references_); }
    ULONG Release() override
    {
        // The count starts at 1, so the last Release takes it to 0, and that call deletes the
        // object.
        int left = --references_;
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }
    HRESULT SetData(const void* data, unsigned length) override
    {
        const auto* bytes = static_cast<const unsigned char*>(data);
        // Copies length bytes. A length of 0 leaves the buffer empty, and GetData then returns
        // null.
        bytes_.assign(bytes, bytes + length);
        return S_OK;
    }
    unsigned GetSize() override { return static_cast<unsigned>(bytes_.size()); }
    void* GetData() override { return bytes_.empty() ? nullptr : bytes_.data(); }
    HRESULT GetDataAndSize(void** data, int* size) override
    {
        if (data == nullptr || size == nullptr)
            return E_INVALIDARG;
        *data = GetData();
        *size = static_cast<int>(bytes_.size());
        return S_OK;
    }

private:
    std::atomic<int> references_{1};
    std::vector<unsigned char> bytes_;
};

class TestByteBufferFactory : public IClassFactory {
public:
    // No AddRef here, matching the fixed counts the factory's AddRef and Release return.
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (out == nullptr)
            return E_INVALIDARG;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // A static object: counting is not needed.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        if (out == nullptr)
            return E_INVALIDARG;
        *out = nullptr;
        if (outer != nullptr)
            return CLASS_E_NOAGGREGATION;
        auto* buffer = new TestByteBuffer();
        // The new buffer starts at one reference and a successful query adds one. The Release
        // below drops the creation reference, so the caller ends up holding exactly one. On
        // E_NOINTERFACE the count falls to 0, the buffer is deleted and *out stays null.
        HRESULT result = buffer->QueryInterface(iid, out);
        buffer->Release();
        return result;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

// A file-level object that lives for the whole process; it is registered by address below.
TestByteBufferFactory factory;

} // namespace

ScopedByteBufferClass::ScopedByteBufferClass()
{
    // On failure cookie_ stays 0, so registered() reports false and the destructor skips revoking.
    if (FAILED(CoRegisterClassObject(Quorvel::CLSID_ByteBufferClass, &factory, CLSCTX_INPROC_SERVER,
                                     REGCLS_MULTIPLEUSE, &cookie_)))
        cookie_ = 0;
}

ScopedByteBufferClass::~ScopedByteBufferClass()
{
    if (cookie_ != 0)
        CoRevokeClassObject(cookie_);
}

int ScopedByteBufferClass::liveBuffers()
{
    return buffersAlive.load();
}

} // namespace QVTest
