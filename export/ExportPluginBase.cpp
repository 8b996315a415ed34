/*
 * Interface lookup for the plug-in shells: each class answers only its own interfaces and clears
 * *out for any other iid.
 */
#include "export/ExportPluginBase.h"

namespace Quorvel {

HRESULT ExportPluginBase::internalQueryInterface(REFIID iid, void** out)
{
    if (out == nullptr)
        return E_INVALIDARG;
    if (iid == IID_IExportPlugin)
        return answer(static_cast<IExportPlugin*>(this), out);
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT MemoryExportPluginBase::internalQueryInterface(REFIID iid, void** out)
{
    if (out == nullptr)
        return E_INVALIDARG;
    // Both iids receive the same IMemoryExportPlugin pointer.
    if (iid == IID_IExportPlugin || iid == IID_IMemoryExportPlugin)
        return answer(static_cast<IMemoryExportPlugin*>(this), out);
    *out = nullptr;
    return E_NOINTERFACE;
}

} // namespace Quorvel
