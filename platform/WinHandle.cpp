#include "platform/WinHandle.h"

#include "platform/WinError.h"

#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace WinPlatform {
namespace {

struct HandleTable {
    std::shared_mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
    // Handle values are never reused, so a closed handle cannot alias a later object.
    uintptr_t next = 0x1000;
};

HandleTable& table()
{
    static HandleTable* instance = new HandleTable; // never destroyed: threads may outlive statics
    return *instance;
}

} // namespace

DWORD KernelObject::wait(DWORD)
{
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

HANDLE insertHandle(std::shared_ptr<KernelObject> object)
{
    HandleTable& t = table();
    std::unique_lock guard(t.lock);
    uintptr_t value = t.next;
    t.next += 4;
    t.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> lookupHandle(HANDLE handle)
{
    HandleTable& t = table();
    {
        std::shared_lock guard(t.lock);
        auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
        if (it != t.objects.end())
            return it->second;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

} // namespace WinPlatform

BOOL CloseHandle(HANDLE handle)
{
    std::shared_ptr<WinPlatform::KernelObject> object;
    {
        auto& t = WinPlatform::table();
        std::unique_lock guard(t.lock);
        auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
        if (it == t.objects.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        object = std::move(it->second);
        t.objects.erase(it);
    }
    // The object is released here, outside the table's lock (a file close may block).
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    auto object = WinPlatform::lookupHandle(handle);
    if (!object)
        return WAIT_FAILED;
    return object->wait(milliseconds);
}
