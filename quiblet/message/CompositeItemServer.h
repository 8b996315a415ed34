#pragma once
// The item server of an OG3 container: the container item server answers with Quiblet
// documents, and the factories it is given make message-list servers for the older-generation
// images the container embeds.
#include "quiblet/message/EmbeddedItemServer.h"
#include "quiblet/message/ItemServer.h"

#include <memory>

namespace Quorvel {

class ContainerItemServer;
class OG3ImageReader;

class CompositeItemServer : public ItemServer {
public:
    CompositeItemServer();
    ~CompositeItemServer() override;

    // 0, 2009 when the reader has no container read from a stream, or the container item
    // server's init status.
    int init(OG3ImageReader& reader, int32_t openType);
    int writeSchema(QVStream& out) override;
    int answer(QVStream& request, QVStream& out) override;

private:
    ItemServerFactoryList factories_;
    std::unique_ptr<ContainerItemServer> server_;
};

// Adds the factories of the embedded images this library serves to a list (the caller deletes
// them); a hook that the older-generation servers fill in.
void appendEmbeddedServerFactories(ItemServerFactoryList& list, int32_t openType);

} // namespace Quorvel
