#pragma once
// A node of the container's object tree: children in order, a parent, and whether the node
// owns (deletes) its children.
#include <functional>
#include <vector>

namespace Quorvel {

class DBNode {
public:
    DBNode() = default;
    virtual ~DBNode();
    DBNode(const DBNode&) = delete;
    DBNode& operator=(const DBNode&) = delete;

    void addChild(DBNode* node);
    // Unlinks the first match found depth first; its parent becomes null.
    bool removeDescendant(DBNode* node);
    // Calls f on this node, then on every child depth first while it returns 0; the first
    // non-zero result.
    int visit(const std::function<int(DBNode*)>& f);

    DBNode* parent() const { return parent_; }
    const std::vector<DBNode*>& children() const { return children_; }
    bool ownsChildren() const { return ownsChildren_; }
    void setOwnsChildren(bool owns) { ownsChildren_ = owns; }

private:
    bool ownsChildren_ = true;
    std::vector<DBNode*> children_;
    DBNode* parent_ = nullptr;
};

} // namespace Quorvel
