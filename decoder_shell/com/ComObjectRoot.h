#pragma once
// The base of every COM object of both libraries: reference counting, aggregation and the
// library's count of live objects, plus the forwarding of each interface's IUnknown slots to
// the object's controlling unknown.
#include "platform/Com.h"

#include <atomic>
#include <cstdint>
#include <new>

namespace Quorvel {

// The library's live COM objects (class factories included) and server locks.
int32_t liveObjectCount();
int32_t serverLockCount();
void changeServerLock(bool lock);

// Derives from IUnknown: the root itself is the object's own, non-delegating IUnknown, the
// one an aggregating outer object holds.
class ComObjectRoot : public IUnknown {
public:
    ComObjectRoot();
    ComObjectRoot(const ComObjectRoot&) = delete;
    ComObjectRoot& operator=(const ComObjectRoot&) = delete;

    // IUnknown answers this root itself; any other identifier goes to internalQueryInterface.
    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override;
    // Deletes the object (after finalRelease) on the thread whose decrement reached 0.
    ULONG Release() override;
    virtual ~ComObjectRoot();

    // Answers the class's own interfaces; the default answers none.
    virtual HRESULT internalQueryInterface(REFIID iid, void** out);
    // Runs once after construction and setOuter; a failure destroys the new object.
    virtual HRESULT finalConstruct();
    virtual void finalRelease();

    // A non-null outer object becomes the controlling unknown. 0.
    HRESULT setOuter(IUnknown* outer);
    IUnknown* controllingUnknown() const { return controlling_; }

protected:
    // For internalQueryInterface: *out = itf, one reference added through the controlling
    // unknown (all interfaces of an object share one count). 0.
    HRESULT answer(void* itf, void** out);

private:
    std::atomic<int32_t> refCount_;
    IUnknown* controlling_;
};

// Implements the IUnknown slots of interface Itf of class Owner (a ComObjectRoot) by forwarding
// them to the owner's controlling unknown:
//     class Engine : public ComObjectRoot, public ComInterface<Engine, IExportEngine> { ... };
template <class Owner, class Itf>
class ComInterface : public Itf {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override { return owner()->controllingUnknown()->QueryInterface(iid, out); }
    ULONG AddRef() override { return owner()->controllingUnknown()->AddRef(); }
    ULONG Release() override { return owner()->controllingUnknown()->Release(); }

private:
    Owner* owner() { return static_cast<Owner*>(this); }
};

// The creator of an object-map entry for class T (default-constructible ComObjectRoot):
// E_INVALIDARG for a null out, E_OUTOFMEMORY when the object cannot be built, E_FAIL (and
// nothing left alive) when finalConstruct fails; else *out = the object's root with its one
// reference, 0.
template <class T>
HRESULT createComObject(IUnknown* outer, void** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    T* object = nullptr;
    try {
        object = new (std::nothrow) T();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
    if (!object)
        return E_OUTOFMEMORY;
    ComObjectRoot* root = object;
    root->setOuter(outer);
    HRESULT hr;
    try {
        hr = root->finalConstruct();
    } catch (...) {
        hr = E_FAIL;
    }
    if (FAILED(hr)) {
        delete root;
        return E_FAIL;
    }
    *out = static_cast<IUnknown*>(root);
    return S_OK;
}

} // namespace Quorvel
