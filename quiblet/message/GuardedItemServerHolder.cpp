/*
 * Picks and holds the item server for an opened reader and forwards schema and item requests to
 * it; the guarded subclass runs each forward and detach under its mutex. Item names arrive as
 * hexadecimal text and are decoded into a memory stream before the server sees them.
 */
#include "quiblet/message/GuardedItemServerHolder.h"

#include "format/OndrilImageReader.h"
#include "format/og3/OG3ImageReader.h"
#include "quiblet/message/CompositeItemServer.h"
#include "quiblet/message/ItemNames.h"
#include "support/QVDynamicMemStream.h"

namespace Quorvel {

ItemServerHolder::~ItemServerHolder() = default;

void ItemServerHolder::attach(ImageReader& reader, bool shortKeyList)
{
    // The old server goes first, so a reader that is not an Ondril reader, or whose server fails,
    // leaves none.
    server_.reset();
    auto* top = dynamic_cast<OndrilImageReader*>(&reader);
    if (!top)
        return;
    if (OG3ImageReader* og3 = top->getOG3Reader()) {
        auto composite = std::make_unique<CompositeItemServer>();
        if (composite->init(*og3, top->openType()) == 0)
            server_ = std::move(composite);
        // An OG3 reader never falls back to the single-image server, even when the composite
        // fails.
        return;
    }
    server_ = makeSingleImageServer(reader, shortKeyList);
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
    if (!server_)
        return QV_STS_NO_ITEM_SERVER;
    QVDynamicMemStream request;
    if (const int status = request.initialize(4096))
        return status;
    if (const int status = request.open())
        return status;
    if (const int status = hexDecodeName(name, request))
        return status;
    // The decoded request is rewound so that the server reads it from its first byte.
    if (const int status = request.seek(0, QV_SEEK_BEG))
        return status;
    return server_->answer(request, out);
}

GuardedItemServerHolder::~GuardedItemServerHolder()
{
    mutex_.close();
}

void GuardedItemServerHolder::detach()
{
    QVMutexLock guard(mutex_);
    ItemServerHolder::detach();
}

int GuardedItemServerHolder::writeSchema(QVStream& out)
{
    QVMutexLock guard(mutex_);
    return ItemServerHolder::writeSchema(out);
}

int GuardedItemServerHolder::answer(QVStream& name, QVStream& out)
{
    QVMutexLock guard(mutex_);
    return ItemServerHolder::answer(name, out);
}

} // namespace Quorvel
