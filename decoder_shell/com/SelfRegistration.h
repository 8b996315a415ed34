#pragma once
// Self-registration of an in-process server: the class keys of its object map, and the
// enrolment of classes in registry-based component categories with the file extension and a
// second text (the MIME type, or for export plug-ins a description) that hosts read.
#include "decoder_shell/com/ComModule.h"

namespace Quorvel {

// A class key could not be created while the object map was registered.
constexpr HRESULT QV_E_CLASS_KEY_CREATE = static_cast<HRESULT>(0x800480EAu);
// A class key could not be opened or created while a class was enrolled.
constexpr HRESULT QV_E_CLASS_KEY_OPEN = static_cast<HRESULT>(0x8004814Du);

// For each entry in map order: the class key, its "InprocServer32" (the module path,
// "ThreadingModel" "Both") and its description as default value. Stops with
// QV_E_CLASS_KEY_CREATE at the first key that cannot be created (earlier entries stay
// registered); SELFREG_E_CLASS when a value could not be written (all entries are tried);
// else 0.
HRESULT registerObjectMap(const ObjectMapEntry* map, const char* modulePath);

// Deletes every entry's class key with its subkeys. A key that is already gone counts as
// removed; the first other failure is returned as an HRESULT after all keys were tried.
HRESULT unregisterObjectMap(const ObjectMapEntry* map);

// Creates the category when missing (no display name), makes the class a member (newest
// first, one membership per class) and writes "ext" and the second text under
// secondValueName into the class key; each text is written when given. The result of the
// first step that failed (QV_E_CLASS_KEY_OPEN when the class key cannot be opened or
// created), else 0; a failed enrolment changes nothing.
HRESULT enrolInCategory(const GUID& clsid, const GUID& category, const char* ext, const char* mimeType,
                        const char* secondValueName = "mimetype");

// Removes the class from the category when it is a member and its class key opens; E_FAIL
// otherwise.
HRESULT withdrawFromCategory(const GUID& clsid, const GUID& category);

} // namespace Quorvel
