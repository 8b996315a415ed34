/*
 * Plays the host side of a Quiblet document for tests: it holds a counted reference to an item
 * server, names the document, reports configured image info and JPEG tiles, and serves items by
 * asking the server and writing each answer to a file in a temporary folder. All fields tests
 * configure or read are shared under `lock`. GetItem counts calls in progress, and serveItem may
 * park on `changed_` while a test holds it; waitUntilHeld lets the test learn that a fetch is
 * parked.
 */
#include "tests/decoder_shell/QuibletHost.h"

#include <fstream>
#include <utility>
#include <vector>

#include <unistd.h>

using namespace Quorvel;

namespace QVTest {

QuibletHost* QuibletHost::create(const std::string& documentName, IItemAccess* server)
{
    return new QuibletHost(documentName, server);
}

QuibletHost::QuibletHost(const std::string& documentName, IItemAccess* server)
    : documentName_(documentName), server_(server)
{
    // A null server is allowed; serveItem then fails every item.
    if (server_)
        server_->AddRef();
}

QuibletHost::~QuibletHost()
{
    if (server_)
        server_->Release();
}

void* QuibletHost::otherInterface(REFIID iid)
{
    // Returns null when offerContainer is cleared, so a test can hide the container.
    if (IsEqualIID(iid, IID_IQuibletContainer) && offerContainer)
        return static_cast<IQuibletContainer*>(this);
    return nullptr;
}

HRESULT QuibletHost::GetName(IByteBuffer** name)
{
    *name = nullptr;
    // The output is cleared first, so a caller never sees a pointer left over from before.
    if (FAILED(nameResult))
        return nameResult;
    *name = HostByteBuffer::createText(documentName_);
    return S_OK;
}

HRESULT QuibletHost::GetImageInfo(ImageInfo* out)
{
    std::lock_guard<std::mutex> guard(lock);
    if (SUCCEEDED(imageInfoResult))
        *out = imageInfo;
    return imageInfoResult;
}

HRESULT QuibletHost::GetJpegTile(const ViewRect* rect, int level, IByteBuffer** path)
{
    *path = nullptr;
    std::lock_guard<std::mutex> guard(lock);
    // Records the rect and level before checking for a tile, so tests see the request even when it
    // fails.
    tileRect = *rect;
    tileLevel = level;
    if (jpegTile.empty())
        return E_FAIL;
    // One file per level: a second request at the same level overwrites the first one's file.
    const std::string file = folder_.file("tile" + std::to_string(level) + ".jpg");
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpegTile.data()), std::streamsize(jpegTile.size()));
    *path = HostByteBuffer::createText(file);
    return S_OK;
}

void QuibletHost::hold()
{
    std::lock_guard<std::mutex> guard(lock);
    held_ = true;
}

void QuibletHost::release()
{
    std::lock_guard<std::mutex> guard(lock);
    held_ = false;
    changed_.notify_all();
}

void QuibletHost::waitUntilHeld()
{
    std::unique_lock<std::mutex> guard(lock);
    // Wakes once a serveItem call has counted itself as waiting, whether or not it is held.
    changed_.wait(guard, [&] { return waiting_ > 0; });
}

HRESULT QuibletHost::GetItem(const char* name, int length, IByteBuffer** path)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        ++inside;
    }
    const HRESULT hr = serveItem(name, length, path);
    std::lock_guard<std::mutex> guard(lock);
    --inside;
    return hr;
}

HRESULT QuibletHost::serveItem(const char* name, int length, IByteBuffer** path)
{
    *path = nullptr;
    HostAnswer mode;
    std::string file;
    std::string asked(name, size_t(length));
    IUnknown* drop = nullptr;
    std::function<void()> next;
    {
        std::unique_lock<std::mutex> guard(lock);
        // Calls are numbered in arrival order and each writes its own file, e.g. the third writes
        // "item3".
        const int number = ++items;
        ++waiting_;
        changed_.notify_all();
        changed_.wait(guard, [&] { return !held_; });
        --waiting_;
        mode = answer;
        file = folder_.file("item" + std::to_string(number));
        const bool schema = asked == "schema";
        // The swap clears the field, so only one non-schema call takes the object and releases it
        // once.
        if (!schema && releaseInItem) {
            std::swap(drop, releaseInItem);
            std::swap(next, afterRelease);
        }
        if (mode == HostAnswer::Fail || !server_ || (mode == HostAnswer::NoSchema && schema) ||
            (mode == HostAnswer::SchemaOnly && !schema)) {
            ++failed;
            mode = HostAnswer::Fail;
        }
        if (!schema && firstItem_.empty())
            firstItem_ = asked;
        if (!schema && mode == HostAnswer::Stale)
            asked = firstItem_;
    }
    // Done outside the lock, so the release or the callback may call back into this host without
    // deadlock.
    if (drop)
        drop->Release();
    if (next)
        next();
    if (mode == HostAnswer::Fail)
        return E_FAIL;
    HostByteBuffer* request = HostByteBuffer::createText(asked, false);
    IByteBuffer* out = nullptr;
    const HRESULT hr = server_->GetItem(request, &out);
    request->Release();
    if (FAILED(hr) || !out) {
        std::lock_guard<std::mutex> guard(lock);
        ++failed;
        return FAILED(hr) ? hr : E_FAIL;
    }
    void* data = nullptr;
    int size = 0;
    out->GetDataAndSize(&data, &size);
    std::ofstream(file, std::ios::binary).write(static_cast<const char*>(data), size);
    out->Release();
    // Extends the file to 1 << 30 bytes (1 GiB), leaving it sparse.
    if (mode == HostAnswer::Huge && truncate(file.c_str(), off_t(1) << 30) != 0)
        return E_FAIL;
    *path = HostByteBuffer::createText(file, mode != HostAnswer::Unterminated);
    return S_OK;
}

} // namespace QVTest
