/*
 * Implements the item-server holder and its locked form. The base forwards schema and item
 * requests to the held server, or answers QV_STS_NO_ITEM_SERVER while it holds none. The guarded
 * subclass runs detach, writeSchema and answer under a scoped lock on its own mutex, so requests
 * from several hosts go through one at a time. attach is not overridden and takes no lock.
 */
#include "quiblet/GuardedItemServerHolder.h"

namespace Quorvel {

namespace {

// Unlocks on every way out of a holder operation, also by an exception.
class MutexGuard {
public:
    explicit MutexGuard(QVMutex& mutex) : mutex_(mutex) { mutex_.lock(); }
    ~MutexGuard() { mutex_.unlock(); }
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;

private:
    QVMutex& mutex_;
};

} // namespace

ItemServerHolder::~ItemServerHolder() = default;

void ItemServerHolder::attach(ImageReader&, bool)
{
    // Drops any held server and puts none in its place, so the holder is empty after every attach.
    server_.reset();
}

void ItemServerHolder::detach()
{
    server_.reset();
}

int ItemServerHolder::writeSchema(QVStream& out)
{
    return server_ ? server_->writeSchema(out) : QV_STS_NO_ITEM_SERVER;
}

int ItemServerHolder::answer(QVStream& name, QVStream& out)
{
    return server_ ? server_->answer(name, out) : QV_STS_NO_ITEM_SERVER;
}

GuardedItemServerHolder::~GuardedItemServerHolder()
{
    // Runs before the base destructor, so the mutex is closed before server_ and the server it
    // holds are deleted.
    mutex_.close();
}

void GuardedItemServerHolder::detach()
{
    MutexGuard guard(mutex_);
    ItemServerHolder::detach();
}

int GuardedItemServerHolder::writeSchema(QVStream& out)
{
    MutexGuard guard(mutex_);
    return ItemServerHolder::writeSchema(out);
}

int GuardedItemServerHolder::answer(QVStream& name, QVStream& out)
{
    MutexGuard guard(mutex_);
    return ItemServerHolder::answer(name, out);
}

} // namespace Quorvel
