/*
 * Wraps a container item server for an OG3 reader's stream container and owns both that server and
 * the factory list it is given; init builds them, and the other methods only forward.
 */
#include "quiblet/message/CompositeItemServer.h"

#include "format/container/ContainerItemServer.h"
#include "format/container/ContainerStatus.h"
#include "format/container/ImageContainer.h"
#include "format/og3/OG3ImageReader.h"
#include "quiblet/message/QuibletStatus.h"

namespace Quorvel {

CompositeItemServer::CompositeItemServer() = default;

CompositeItemServer::~CompositeItemServer()
{
    // The server holds a pointer to factories_, so it goes before the factories are deleted.
    server_.reset();
    for (ItemServerFactory* factory : factories_)
        delete factory;
}

int CompositeItemServer::init(OG3ImageReader& reader, int32_t openType)
{
    auto* container = dynamic_cast<StreamImageContainer*>(reader.container());
    if (!container)
        return DB_STS_NOT_FOUND;
    appendEmbeddedServerFactories(factories_, openType);
    server_ = std::make_unique<ContainerItemServer>(container, &factories_);
    const int status = server_->init();
    // A failed server is dropped, so later calls report QB_STS_NO_SOURCE.
    if (status)
        server_.reset();
    return status;
}

int CompositeItemServer::writeSchema(QVStream& out)
{
    return server_ ? server_->writeSchemaDocument(out) : QB_STS_NO_SOURCE;
}

int CompositeItemServer::answer(QVStream& request, QVStream& out)
{
    return server_ ? server_->answerRequestDocument(request, out) : QB_STS_NO_SOURCE;
}

} // namespace Quorvel
