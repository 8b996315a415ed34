/*
 * The object map lists the engine and the four plug-ins for COM creation and class registration.
 * registerServer writes their class keys, then enrols each plug-in in the export category with the
 * extension and description that the engine later reads back. init and term pair up: one fills the
 * converter registry and installs libtiff's handlers, and the other empties the registry and
 * restores the previous handlers.
 */
#include "export/ExporterModule.h"

#include "convert/ColorConverterFactories.h"
#include "decoder_shell/com/SelfRegistration.h"
#include "export/ExportEngine.h"
#include "export/ExportPlugins.h"
#include "export/TiffMessageHandlers.h"

namespace Quorvel {

// Constant-initialised, so it is complete before the loader's attach notification runs.
extern const ObjectMapEntry exporterObjectMap[] = {
    {&CLSID_ExportEngine, createComObject<ExportEngine>, "Quorvel Export Engine", 0, 0},
    {&CLSID_BmpExportPlugin, createComObject<BmpExportPlugin>, "Quorvel Builtin Export Plugin : BMP", 0, 0},
    {&CLSID_JpegExportPlugin, createComObject<JpegExportPlugin>, "Quorvel Builtin Export Plugin : JPEG", 0, 0},
    {&CLSID_TiffExportPlugin, createComObject<TiffExportPlugin>, "Quorvel Builtin Export Plugin : TIFF", 0, 0},
    {&CLSID_GeoTiffExportPlugin, createComObject<GeoTiffExportPlugin>, "Quorvel Builtin Export Plugin : GEOTIFF", 0,
     0},
    {nullptr, nullptr, nullptr, 0, 0},
};

namespace {

// One plug-in's enrolment record: its class id, and the extension and description it is enrolled
// with.
struct PluginRegistration {
    const GUID* clsid;
    const char* ext;
    const char* desc;
};

// The enrolment order sets the category's newest-first order, which decides which plug-in
// FindExporter meets first.
constexpr PluginRegistration builtinPlugins[] = {
    {&CLSID_BmpExportPlugin, "bmp", "BMP files"},
    {&CLSID_JpegExportPlugin, "jpg", "JPEG files"},
    {&CLSID_TiffExportPlugin, "tif", "Tiff files"},
    {&CLSID_GeoTiffExportPlugin, "tifw", "Tiff with tfw files"},
};

} // namespace

HRESULT ExporterModule::registerServer()
{
    HRESULT result = registerObjectMap(exporterObjectMap, modulePath());
    if (FAILED(result))
        return result;
    // A plug-in that is not enrolled cannot be found by the engine: report it.
    for (const PluginRegistration& plugin : builtinPlugins) {
        HRESULT enrolled = enrolInCategory(*plugin.clsid, ExportPluginCategory, plugin.ext, plugin.desc, "desc");
        // Every plug-in is still enrolled after a failure; the first failing result is kept only
        // when the class keys succeeded.
        if (FAILED(enrolled) && SUCCEEDED(result))
            result = enrolled;
    }
    return result;
}

HRESULT ExporterModule::unregisterServer()
{
    return unregisterObjectMap(exporterObjectMap);
}

HRESULT ExporterModule::init()
{
    registerColorConverterFactories();
    installTiffMessageHandlers();
    return S_OK;
}

HRESULT ExporterModule::term()
{
    unregisterColorConverterFactories();
    restoreTiffMessageHandlers();
    return S_OK;
}

} // namespace Quorvel
