/*
 * Keeps the library-wide counts of live objects and server locks that the unload check reads. Also
 * implements the root's own reference count, which every interface reaches through the controlling
 * unknown.
 */
#include "decoder_shell/com/ComObjectRoot.h"

namespace Quorvel {

namespace {

std::atomic<int32_t> g_liveObjects{0};
std::atomic<int32_t> g_serverLocks{0};

} // namespace

int32_t liveObjectCount()
{
    return g_liveObjects.load();
}

int32_t serverLockCount()
{
    return g_serverLocks.load();
}

void changeServerLock(bool lock)
{
    if (lock)
        ++g_serverLocks;
    else
        --g_serverLocks;
}

// Each object starts with one reference, owned by its creator, and controls itself until setOuter
// names an outer object.
ComObjectRoot::ComObjectRoot() : refCount_(1), controlling_(this)
{
    ++g_liveObjects;
}

ComObjectRoot::~ComObjectRoot()
{
    --g_liveObjects;
}

HRESULT ComObjectRoot::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_INVALIDARG;
    if (IsEqualIID(iid, IID_IUnknown)) {
        *out = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    return internalQueryInterface(iid, out);
}

ULONG ComObjectRoot::AddRef()
{
    return static_cast<ULONG>(refCount_.fetch_add(1) + 1);
}

ULONG ComObjectRoot::Release()
{
    // The value after the decrement decides, so only the call that brings the count to 0 frees the
    // object.
    int32_t count = refCount_.fetch_sub(1) - 1;
    if (count != 0)
        return static_cast<ULONG>(count);
    finalRelease();
    delete this;
    return 0;
}

HRESULT ComObjectRoot::internalQueryInterface(REFIID, void** out)
{
    if (out)
        *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT ComObjectRoot::finalConstruct()
{
    return S_OK;
}

void ComObjectRoot::finalRelease() {}

HRESULT ComObjectRoot::setOuter(IUnknown* outer)
{
    if (outer)
        controlling_ = outer;
    return S_OK;
}

HRESULT ComObjectRoot::answer(void* itf, void** out)
{
    *out = itf;
    // The reference goes through the controlling unknown, so the interfaces of an aggregated
    // object raise the outer object's count.
    controlling_->AddRef();
    return S_OK;
}

} // namespace Quorvel
