#pragma once
// The item server of an open Ondril decoder object, behind a mutex of its own: every item
// request of the object's hosts goes through it, one at a time.
#include "quiblet/message/ItemServer.h"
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

    // Chooses the server for an opened top-level reader and keeps it in place of the held one:
    // a composite server for a container of the newer generation, a single-image server for an
    // older-generation file. A server whose set-up fails is not kept: the holder's operations
    // then answer QV_STS_NO_ITEM_SERVER.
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

// The server for an older-generation image read by a top-level reader; a hook that the
// message-list servers fill in (null while there is none).
std::unique_ptr<ItemServer> makeSingleImageServer(ImageReader& reader, bool shortKeyList);

} // namespace Quorvel
