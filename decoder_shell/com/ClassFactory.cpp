/*
 * Hands out one class's objects. CreateInstance calls the stored creator, which returns the
 * object's root with one reference, then queries that root for the asked interface.
 */
#include "decoder_shell/com/ClassFactory.h"

namespace Quorvel {

HRESULT ClassFactory::internalQueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (IsEqualIID(iid, IID_IClassFactory))
        return answer(static_cast<IClassFactory*>(this), out);
    return E_NOINTERFACE;
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (outer && !IsEqualIID(iid, IID_IUnknown))
        return CLASS_E_NOAGGREGATION;
    if (!creator_)
        return E_UNEXPECTED;
    void* created = nullptr;
    HRESULT hr = creator_(outer, &created);
    if (FAILED(hr))
        return hr;
    auto* object = static_cast<IUnknown*>(created);
    hr = object->QueryInterface(iid, out);
    // Dropping the creator's reference leaves the caller's as the only one, or destroys the object
    // when the query failed.
    object->Release();
    return hr;
}

HRESULT ClassFactory::LockServer(BOOL lock)
{
    changeServerLock(lock != FALSE);
    return S_OK;
}

} // namespace Quorvel
