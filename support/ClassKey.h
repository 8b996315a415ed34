#pragma once
// A COM class's key under HKEY_CLASSES_ROOT (CLSID\{clsid}) with its named values, and the
// free functions that open and delete such keys.
//
// Value names: "name" is the key's default value; "path" is the default value of the subkey
// "InprocServer32" (writing it also writes "ThreadingModel" = "Both" beside it); any other
// name is a named value of the key itself.
#include "platform/Guid.h"
#include "platform/Registry.h"

#include <cstdint>
#include <string>

namespace Quorvel {

class ClassKeyBase {
public:
    virtual ~ClassKeyBase() = default;
    virtual HRESULT getValue(const char* name, void* buffer, uint32_t* size) = 0;
    virtual HRESULT setValue(const char* name, const void* data, uint32_t size, bool binary) = 0;
    virtual HRESULT addToCategory(const GUID& category) = 0;
    virtual HRESULT removeFromCategory(const GUID& category) = 0;
};

class ClassKey : public ClassKeyBase {
public:
    explicit ClassKey(const GUID& clsid);
    ~ClassKey() override;
    ClassKey(const ClassKey&) = delete;
    ClassKey& operator=(const ClassKey&) = delete;

    // With create, creates or opens the key with full access; without, opens it for reading.
    // 0, or E_FAIL.
    HRESULT open(bool create);

    // *size gives the buffer's size and receives the value's. 0, or E_FAIL when the key is not
    // open or the value cannot be read (also when it is larger than the buffer).
    HRESULT getValue(const char* name, void* buffer, uint32_t* size) override;
    // Text values are REG_SZ, or REG_BINARY with binary ("name" is always REG_SZ). 0, or E_FAIL
    // when the key is not open or a write fails.
    HRESULT setValue(const char* name, const void* data, uint32_t size, bool binary) override;
    // Adds this class to the category, newest member first; one membership per class. The
    // category is read, changed and written back as one step of the store. 0, or E_FAIL.
    HRESULT addToCategory(const GUID& category) override;
    // 0, or E_FAIL when the class is not a member or the category cannot be written.
    HRESULT removeFromCategory(const GUID& category) override;

private:
    GUID clsid_;
    HKEY key_ = nullptr;
};

// "CLSID\{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::string classKeyName(const GUID& clsid);

// A new, opened ClassKey owned by the caller; null (nothing left behind) when opening fails.
ClassKey* openClassKey(const GUID& clsid, bool create);

// Deletes the class key with all its subkeys; the registry's status.
LONG deleteClassKey(const GUID& clsid);

// Deletes parent\subkey with all its subkeys, as one change of the store; the registry's
// status (the first failure met).
LONG deleteRegistryKeyTree(HKEY parent, const char* subkey);

} // namespace Quorvel
