#pragma once
// A host's side of a Quiblet document: the source object naming the document and offering its
// container. The container asks an item server (an Ondril decoder's IItemAccess) for each item
// and writes the answer to a local file, as a host fetching over a network would; it can also
// fail, misbehave or block on purpose.
#include "tests/common/TemporaryDirectory.h"
#include "tests/decoder_shell/DecoderTestSupport.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace QVTest {

enum class HostAnswer {
    Serve,        // the server's answer in a local file
    Fail,         // E_FAIL
    Unterminated, // a path without its NUL
    Huge,         // a sparse file larger than any item
    NoSchema,     // fails "schema" only
    SchemaOnly,   // serves "schema" only
    Stale,        // answers every item after the first with the first item's answer
};

class QuibletHost : public HostObject<Quorvel::IContentSource, Quorvel::IID_IContentSource>,
                    public Quorvel::IQuibletContainer {
public:
    // The server is kept (counted); null for a container without items.
    static QuibletHost* create(const std::string& documentName, Quorvel::IItemAccess* server);

    using Base = HostObject<Quorvel::IContentSource, Quorvel::IID_IContentSource>;
    HRESULT QueryInterface(REFIID iid, void** out) override { return Base::QueryInterface(iid, out); }
    ULONG AddRef() override { return Base::AddRef(); }
    ULONG Release() override { return Base::Release(); }

    // IContentSource
    HRESULT ReservedSlot3() override { return E_NOTIMPL; }
    HRESULT GetName(Quorvel::IByteBuffer** name) override;

    // IQuibletContainer
    HRESULT ReservedSlot4() override { return E_NOTIMPL; }
    HRESULT ReservedSlot5() override { return E_NOTIMPL; }
    HRESULT GetImageInfo(Quorvel::ImageInfo* out) override;
    HRESULT ReservedSlot7() override { return E_NOTIMPL; }
    HRESULT GetJpegTile(const Quorvel::ViewRect* rect, int level, Quorvel::IByteBuffer** path) override;
    HRESULT GetItem(const char* name, int length, Quorvel::IByteBuffer** path) override;

    // GetItem waits inside while held.
    void hold();
    void release();
    void waitUntilHeld();

    std::mutex lock;
    HostAnswer answer = HostAnswer::Serve;
    HRESULT nameResult = S_OK;
    bool offerContainer = true;
    HRESULT imageInfoResult = S_OK;
    Quorvel::ImageInfo imageInfo;
    std::vector<uint8_t> jpegTile; // every tile asked for; none when empty
    Quorvel::ViewRect tileRect;    // of the last tile asked for
    int tileLevel = -1000;
    int items = 0;  // GetItem calls
    int failed = 0; // GetItem calls that failed or gave nonsense
    int inside = 0; // GetItem calls not yet returned
    // Released by the next GetItem for an item other than the schema, once past a hold, before
    // it serves the item: a host dropping the decoder while the decoder waits on it.
    IUnknown* releaseInItem = nullptr;
    // Runs on the fetching thread right after that release, outside the lock: what the host
    // does next while the decoder's worker is still inside its call.
    std::function<void()> afterRelease;

protected:
    void* otherInterface(REFIID iid) override;

private:
    QuibletHost(const std::string& documentName, Quorvel::IItemAccess* server);
    HRESULT serveItem(const char* name, int length, Quorvel::IByteBuffer** path);
    ~QuibletHost() override;

    std::string documentName_;
    Quorvel::IItemAccess* server_;
    TemporaryDirectory folder_;
    std::condition_variable changed_;
    bool held_ = false;
    int waiting_ = 0;
    std::string firstItem_; // the first item asked for other than "schema"
};

} // namespace QVTest
