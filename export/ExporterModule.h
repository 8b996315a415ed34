#pragma once
// The export library's module: its five COM classes, its start and stop work, and
// self-registration, which enrols the four built-in plug-ins in the export-plug-in category
// with the file extension and description through which the engine finds them.
#include "decoder_shell/com/ComModule.h"

namespace Quorvel {

// The five classes: ExportEngine and the four plug-ins.
extern const ObjectMapEntry exporterObjectMap[];

class ExporterModule : public ComModule {
public:
    // Constant: the module is complete before any of the library's code runs at load.
    constexpr ExporterModule() : ComModule(exporterObjectMap) {}

    // The class keys, then the four plug-ins' enrolment (BMP, JPEG, TIFF, GEOTIFF, so the
    // category lists them newest first: GEOTIFF, TIFF, JPEG, BMP). The class keys' result, or
    // the first failed enrolment's.
    HRESULT registerServer() override;
    HRESULT unregisterServer() override;
    // Fills the converter registry and takes over libtiff's message handlers.
    HRESULT init() override;
    // Empties the converter registry and gives libtiff its previous handlers back.
    HRESULT term() override;
};

} // namespace Quorvel
