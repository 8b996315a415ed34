#pragma once
// The registry store's contents as a tree of keys and values, and its text form: the registry
// export format ("Windows Registry Editor Version 5.00", [key] sections, "name"=data lines).
#include "platform/Registry.h"

#include <memory>
#include <string>
#include <vector>

namespace RegistryStore __attribute__((visibility("hidden"))) {

// Key and value names compare without regard to ASCII case.
int compareNames(const std::string& a, const std::string& b);
bool hasControlChar(const std::string& s);

struct Value {
    std::string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

struct Key {
    std::string name;
    std::vector<Value> values;
    std::vector<std::unique_ptr<Key>> subkeys; // kept in compareNames order

    size_t lowerBound(const std::string& n) const
    {
        size_t lo = 0, hi = subkeys.size();
        while (lo < hi) {
            size_t mid = (lo + hi) / 2;
            if (compareNames(subkeys[mid]->name, n) < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }

    Key* find(const std::string& n) const
    {
        size_t i = lowerBound(n);
        return (i < subkeys.size() && compareNames(subkeys[i]->name, n) == 0) ? subkeys[i].get() : nullptr;
    }

    Key* findOrCreate(const std::string& n)
    {
        size_t i = lowerBound(n);
        if (i < subkeys.size() && compareNames(subkeys[i]->name, n) == 0)
            return subkeys[i].get();
        auto k = std::make_unique<Key>();
        k->name = n;
        Key* raw = k.get();
        subkeys.insert(subkeys.begin() + static_cast<std::ptrdiff_t>(i), std::move(k));
        return raw;
    }

    bool remove(const std::string& n)
    {
        size_t i = lowerBound(n);
        if (i < subkeys.size() && compareNames(subkeys[i]->name, n) == 0) {
            subkeys.erase(subkeys.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
        return false;
    }

    Value* findValue(const std::string& n)
    {
        for (auto& v : values)
            if (compareNames(v.name, n) == 0)
                return &v;
        return nullptr;
    }

    void setValue(const std::string& n, DWORD type, std::vector<BYTE> data)
    {
        if (Value* v = findValue(n)) {
            v->type = type;
            v->data = std::move(data);
            return;
        }
        values.push_back(Value{n, type, std::move(data)});
    }

    bool removeValue(const std::string& n)
    {
        for (auto it = values.begin(); it != values.end(); ++it)
            if (compareNames(it->name, n) == 0) {
                values.erase(it);
                return true;
            }
        return false;
    }
};

// The root with the three hives and nothing in them.
std::unique_ptr<Key> emptyTree();

// Fills root from a store file's text; false when the text is no registry export.
bool parseStore(const std::string& text, Key& root);
std::string serializeStore(const Key& root);

} // namespace RegistryStore
