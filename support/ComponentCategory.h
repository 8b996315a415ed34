#pragma once
// Registry-based component categories: a category is a key CLSID\{category} under
// HKEY_CLASSES_ROOT whose default value is its display name and whose binary value "value"
// lists its members' class identifiers, 16 bytes each, the most recently added first.
#include "platform/Guid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Quorvel {

class CategoryEnumeratorBase {
public:
    virtual ~CategoryEnumeratorBase() = default;
    virtual const GUID* first() = 0;
    virtual const GUID* next() = 0;
};

// Walks a copy of a category's members.
class CategoryEnumerator : public CategoryEnumeratorBase {
public:
    CategoryEnumerator(const GUID* members, uint32_t count);

    // Member 0 (null when there is none); the cursor moves to 1.
    const GUID* first() override;
    // The member at the cursor, which then advances; null at the end.
    const GUID* next() override;

    uint32_t count() const { return static_cast<uint32_t>(members_.size()); }

private:
    std::vector<GUID> members_;
    uint32_t cursor_ = 0;
};

class ComponentCategory {
public:
    // Loads the stored category, if any.
    explicit ComponentCategory(const GUID& category);
    // Loads the category, creating its key when missing; a new category takes the display
    // name when it is saved (an existing one keeps its stored name).
    ComponentCategory(const GUID& category, const char* displayName);
    // Saves the category when it changed.
    ~ComponentCategory();
    ComponentCategory(const ComponentCategory&) = delete;
    ComponentCategory& operator=(const ComponentCategory&) = delete;

    void load(bool create);
    // Puts the class first unless it is already a member; false only when memory runs out.
    bool addMember(const GUID& clsid);
    // Moves the last member into the removed one's place; false when it is not a member.
    bool removeMember(const GUID& clsid);
    // A new enumerator over a copy of the current members, owned by the caller.
    CategoryEnumerator* createEnumerator() const;

    // Writes the category when it changed: the key is replaced as a whole (display name and
    // member list) in one change of the store, so a failure leaves the stored category as it
    // was. 0, or E_FAIL.
    HRESULT save();

    const std::optional<std::string>& name() const { return name_; }
    uint32_t memberCount() const { return static_cast<uint32_t>(members_.size()); }
    const GUID* members() const { return members_.data(); }
    bool isDirty() const { return dirty_; }

private:
    GUID id_;
    std::optional<std::string> name_;
    std::vector<GUID> members_;
    bool hasMemberList_ = false; // "value" is written only when a member list exists
    bool dirty_ = false;
};

// Creates a missing category with the display name and no members; an existing one is left
// as stored. 0, or E_FAIL when a new category cannot be written.
int registerCategory(const GUID& category, const char* displayName);

// An enumerator over the category's stored members (empty when the category does not exist),
// owned by the caller; null only when memory runs out.
CategoryEnumerator* enumerateCategory(const GUID& category);

} // namespace Quorvel
