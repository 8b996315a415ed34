/*
 * Finds export plug-ins through the registry and hands work to them. forEachPlugin walks the
 * export-plug-in category, opens each member's class key and passes it to a visitor until the
 * visitor returns true. FindExporter stops at the first member whose "ext" value serves the
 * extension. ExportFile takes that extension from the path and forwards the export to the plug-in
 * it finds. ChooseExportFile visits every member to build the Save-As filter and returns the
 * chosen name in a new byte buffer.
 */
#include "export/ExportEngine.h"

#include "decoder_shell/com/ComModule.h"
#include "export/ExportFileTypes.h"
#include "export/ExportResult.h"
#include "platform/WinDialogs.h"
#include "support/ClassKey.h"
#include "support/ComponentCategory.h"

#include <memory>
#include <string>

namespace Quorvel {

namespace {

// A text value of a class key, or false when it is missing or longer than the buffer.
bool readText(ClassKey& key, const char* name, std::string& text)
{
    // The value is read into a fixed buffer of EXPORT_EXT_BUFFER bytes, and size starts at that
    // capacity; a value that is empty or reported larger than the buffer counts as missing.
    char buffer[EXPORT_EXT_BUFFER] = {};
    uint32_t size = sizeof buffer;
    if (FAILED(key.getValue(name, buffer, &size)) || size == 0 || size > sizeof buffer)
        return false;
    // Forcing the last byte to NUL bounds the string copy below, even when the stored value filled
    // the buffer without a terminator.
    buffer[sizeof buffer - 1] = '\0';
    text = buffer;
    return true;
}

// Calls `visit(clsid, key)` for every member of the plug-in category whose class key opens,
// newest first, until it returns true; members left behind by unregistration are skipped.
template <typename Visit>
bool forEachPlugin(Visit&& visit)
{
    // The enumerator is owned here and freed on every return; a category that cannot be enumerated
    // counts as no plug-in found.
    std::unique_ptr<CategoryEnumerator> members(enumerateCategory(ExportPluginCategory));
    if (!members)
        return false;
    for (const GUID* clsid = members->first(); clsid != nullptr; clsid = members->next()) {
        // A member whose class key does not open is passed over, and the walk goes on with the
        // next member.
        std::unique_ptr<ClassKey> key(openClassKey(*clsid, false));
        if (key && visit(*clsid, *key))
            return true;
    }
    return false;
}

} // namespace

HRESULT ExportEngineBase::internalQueryInterface(REFIID iid, void** out)
{
    if (out == nullptr)
        return E_INVALIDARG;
    // Only IExportEngine is answered; for any other iid *out is cleared before E_NOINTERFACE is
    // returned.
    if (iid == IID_IExportEngine)
        return answer(static_cast<IExportEngine*>(this), out);
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT ExportEngineBase::FindExporter(const char* extension, IExportPlugin** out)
{
    if (out == nullptr)
        return E_INVALIDARG;
    *out = nullptr;
    GUID chosen{};
    // The visitor records the matching class id and returns true to stop the walk, so the first
    // match in enumeration order wins.
    bool found = forEachPlugin([&](const GUID& clsid, ClassKey& key) {
        std::string ext;
        bool known = readText(key, "ext", ext);
        // A member without a readable "ext" is matched against a null value, which
        // extensionMatches accepts only when the requested extension is empty.
        if (!extensionMatches(known ? ext.c_str() : nullptr, extension))
            return false;
        chosen = clsid;
        return true;
    });
    if (!found)
        return EXPORT_E_NO_PLUGIN;
    // A creation failure is returned as it is, with *out already cleared.
    return createInProcInstance(chosen, nullptr, IID_IExportPlugin, reinterpret_cast<void**>(out));
}

HRESULT ExportEngineBase::ExportFile(int32_t value, const char* path, ImageRequest* request, IImageDecoder* source)
{
    if (path == nullptr)
        return E_INVALIDARG;
    IExportPlugin* plugin = nullptr;
    // When the path's file name has no extension, an empty string is passed, and extensionMatches
    // lets the first enumerated plug-in take it.
    HRESULT result = static_cast<IExportEngine*>(this)->FindExporter(pathExtension(path).c_str(), &plugin);
    if (FAILED(result))
        return result;
    result = plugin->Export(value, path, request, source);
    // The reference that FindExporter returned is released whatever Export returned.
    plugin->Release();
    return result;
}

HRESULT ExportEngine::ChooseExportFile(HWND owner, int32_t, IByteBuffer** out)
{
    if (out == nullptr)
        return E_INVALIDARG;
    *out = nullptr;
    char name[EXPORT_NAME_BUFFER] = {};
    ExportFilter filter;
    // Returning false keeps the walk going over every member, so each plug-in with both a "desc"
    // and an "ext" value offers one entry; an entry that does not fit the filter buffer is left
    // out.
    forEachPlugin([&](const GUID&, ClassKey& key) {
        std::string description;
        std::string ext;
        if (readText(key, "desc", description) && readText(key, "ext", ext))
            filter.add(description.c_str(), ext.c_str());
        return false;
    });

    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter.text();
    // An index of 0 leaves the first type selected; on return nFilterIndex holds the 1-based entry
    // the user chose, which is the numbering chosenExtension expects.
    ofn.nFilterIndex = 0;
    ofn.lpstrFile = name;
    ofn.nMaxFile = sizeof name;
    // A cancelled or failed dialog gives E_FAIL, with *out still null.
    if (!GetSaveFileNameA(&ofn))
        return E_FAIL;

    std::string chosen = name;
    // For example, "C:\\out\\photo" with the chosen entry "*.jpg" becomes "C:\\out\\photo.jpg",
    // while "photo.JPG" is kept as typed.
    if (!fitNameToExtension(chosen, chosenExtension(filter.text(), ofn.nFilterIndex), EXPORT_NAME_BUFFER))
        return E_FAIL; // the fitted name would not fit the dialog's own limit

    IByteBuffer* buffer = nullptr;
    HRESULT result = createInProcInstance(CLSID_ByteBufferClass, nullptr, IID_IByteBuffer,
                                          reinterpret_cast<void**>(&buffer));
    if (FAILED(result))
        return result;
    // The stored size counts the terminating NUL, so the buffer's bytes can be read as a C string.
    result = buffer->SetData(chosen.c_str(), static_cast<unsigned>(chosen.size() + 1));
    // On failure the new buffer is released here, and *out stays null.
    if (FAILED(result)) {
        buffer->Release();
        return result;
    }
    *out = buffer;
    return S_OK;
}

} // namespace Quorvel
