#pragma once
// How export failures cross the library's boundary.
#include "platform/WinTypes.h"

#include <cstdint>

namespace Quorvel {

constexpr HRESULT EXPORT_E_NO_PLUGIN = static_cast<HRESULT>(0x80640002u);
constexpr HRESULT EXPORT_E_FAILED = static_cast<HRESULT>(0x80640003u);

// A QVUtilException that left an export: its code in the low bits of 0x80640000.
constexpr HRESULT exportHResult(int32_t code)
{
    return static_cast<HRESULT>(0x80640000u | static_cast<uint32_t>(code));
}

// Runs `work` (which returns an HRESULT) and maps what it throws: QVUtilException to
// exportHResult(code), anything else to EXPORT_E_FAILED.
template <typename Work>
HRESULT guardExport(Work&& work);

} // namespace Quorvel

#include "support/QVUtilException.h"

namespace Quorvel {

template <typename Work>
HRESULT guardExport(Work&& work)
{
    try {
        return work();
    } catch (const QVUtilException& e) {
        return exportHResult(e.code());
    } catch (...) {
        return EXPORT_E_FAILED;
    }
}

} // namespace Quorvel
