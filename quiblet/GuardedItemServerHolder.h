#pragma once
// The item server of an open Ondril decoder object, behind a mutex of its own: every item
// request of the object's hosts goes through it, one at a time.
#include "quiblet/ItemServer.h"
#include "support/QVMutex.h"

#include <memory>

namespace Quorvel {

class ImageReader;

// Status of the holder's operations while it holds no server (no image attached, or none
// that this library can serve items of).
constexpr int QV_STS_NO_ITEM_SERVER = 32004;

class ItemServerHolder {
public:
    ItemServerHolder() = default;
    virtual ~ItemServerHolder();
    ItemServerHolder(const ItemServerHolder&) = delete;
    ItemServerHolder& operator=(const ItemServerHolder&) = delete;

    // Chooses the server for an opened top-level reader and keeps it in place of the held
    // one. Servers of the message-list and container schemes are not part of this library
    // yet: the holder then stays empty and its operations answer QV_STS_NO_ITEM_SERVER.
    void attach(ImageReader& reader, bool shortKeyList);
    // Deletes the held server, before the reader whose container it uses goes.
    virtual void detach();

    virtual int writeSchema(QVStream& out);
    // The name is the item name as text; the held server answers the request it encodes.
    virtual int answer(QVStream& name, QVStream& out);

    bool hasServer() const { return server_ != nullptr; }

protected:
    std::unique_ptr<ItemServer> server_;
};

class GuardedItemServerHolder : public ItemServerHolder {
public:
    GuardedItemServerHolder() = default;
    // The mutex goes first, then the server.
    ~GuardedItemServerHolder() override;

    // The holder's operations under its mutex, released on every way out.
    int writeSchema(QVStream& out) override;
    int answer(QVStream& name, QVStream& out) override;
    void detach() override;

private:
    QVMutex mutex_;
};

} // namespace Quorvel
