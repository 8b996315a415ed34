#pragma once
// The class factory that DllGetClassObject hands out for one object-map entry.
#include "decoder_shell/com/ComObjectRoot.h"

namespace Quorvel {

// Creates an object of one class: takes the outer object (null when not aggregated) and an
// out pointer that receives the new object's root with one reference.
typedef HRESULT (*ComCreator)(IUnknown* outer, void** out);

class ClassFactory : public ComObjectRoot, public ComInterface<ClassFactory, IClassFactory> {
public:
    explicit ClassFactory(ComCreator creator) : creator_(creator) {}

    HRESULT internalQueryInterface(REFIID iid, void** out) override;

    // Aggregation only when IUnknown is asked for (CLASS_E_NOAGGREGATION otherwise). The new
    // object is queried for iid and then released, so a failed query destroys it.
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
    // Raises or lowers the library's server lock count. 0.
    HRESULT LockServer(BOOL lock) override;

private:
    ComCreator creator_;
};

} // namespace Quorvel
