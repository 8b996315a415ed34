#pragma once
// The export engine: finds the plug-in that serves a file name among the members of the
// export-plug-in category, hands it the export, and shows a Save-As dialog that lists every
// registered plug-in. It knows the plug-ins only through the registry and writes no file itself.
#include "decoder_shell/com/ComObjectRoot.h"
#include "decoder_shell/com/QVInterfaces.h"

namespace Quorvel {

class ExportEngineBase : public ComObjectRoot, public ComInterface<ExportEngineBase, IExportEngine> {
public:
    // Answers IExportEngine.
    HRESULT internalQueryInterface(REFIID iid, void** out) override;

    // The first member (newest first) whose "ext" serves the extension, created in process;
    // EXPORT_E_NO_PLUGIN when none does.
    HRESULT FindExporter(const char* extension, IExportPlugin** out) override;
    // The extension of the path's file name selects the plug-in; its Export result.
    HRESULT ExportFile(int32_t value, const char* path, ImageRequest* request, IImageDecoder* source) override;
};

class ExportEngine : public ExportEngineBase {
public:
    // The Save-As dialog with one file type per registered plug-in; the chosen path, fitted to
    // the chosen type, in a new byte buffer of the host's byte-buffer class.
    HRESULT ChooseExportFile(HWND owner, int32_t ignored, IByteBuffer** out) override;
};

} // namespace Quorvel
