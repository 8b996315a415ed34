/*
 * Keeps the object tree linked both ways: adding a child sets its parent, removal searches the
 * whole subtree depth first, and destruction detaches every child, deletes it if owned, then
 * unlinks the node from its own parent.
 */
#include "format/container/DBNode.h"

#include <algorithm>

namespace Quorvel {

DBNode::~DBNode()
{
    std::vector<DBNode*> children;
    children.swap(children_);
    for (DBNode* child : children) {
        // Each child's parent is nulled before it is deleted, so the child's destructor does not
        // call back into this node's removeDescendant.
        child->parent_ = nullptr;
        if (ownsChildren_)
            delete child;
    }
    if (parent_ != nullptr)
        parent_->removeDescendant(this);
}

void DBNode::addChild(DBNode* node)
{
    children_.push_back(node);
    node->parent_ = this;
}

bool DBNode::removeDescendant(DBNode* node)
{
    for (auto it = children_.begin(); it != children_.end(); ++it) {
        if (*it == node) {
            children_.erase(it);
            node->parent_ = nullptr;
            return true;
        }
        if ((*it)->removeDescendant(node))
            return true;
    }
    return false;
}

int DBNode::visit(const std::function<int(DBNode*)>& f)
{
    int result = f(this);
    for (size_t i = 0; result == 0 && i < children_.size(); ++i)
        result = children_[i]->visit(f);
    return result;
}

} // namespace Quorvel
