/*
 * Empty hooks: no factories are added and no single-image server is made, so callers get null.
 */
#include "quiblet/message/CompositeItemServer.h"
#include "quiblet/message/GuardedItemServerHolder.h"

namespace Quorvel {

void appendEmbeddedServerFactories(ItemServerFactoryList&, int32_t)
{
}

std::unique_ptr<ItemServer> makeSingleImageServer(ImageReader&, bool)
{
    return nullptr;
}

} // namespace Quorvel
