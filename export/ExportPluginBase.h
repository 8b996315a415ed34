#pragma once
// The COM shells of the export plug-ins: objects without state whose one interface is
// IExportPlugin, or IMemoryExportPlugin for plug-ins that also write into memory.
#include "decoder_shell/com/ComObjectRoot.h"
#include "decoder_shell/com/QVInterfaces.h"

namespace Quorvel {

class ExportPluginBase : public ComObjectRoot, public ComInterface<ExportPluginBase, IExportPlugin> {
public:
    // Answers IExportPlugin.
    HRESULT internalQueryInterface(REFIID iid, void** out) override;
};

class MemoryExportPluginBase : public ComObjectRoot, public ComInterface<MemoryExportPluginBase, IMemoryExportPlugin> {
public:
    // Answers IExportPlugin and IMemoryExportPlugin with the same interface pointer.
    HRESULT internalQueryInterface(REFIID iid, void** out) override;
};

} // namespace Quorvel
