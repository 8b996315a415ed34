/*
 * Serves message-list requests over one OG2 image. SingleImageItemServer wraps a ResponseWriter
 * built on an OG2ImageReader and turns every exception into a status code. EmbeddedImageItemServer
 * first opens an image embedded in a stream container, builds its own reader over that image's
 * stream, and then delegates to a SingleImageItemServer. EmbeddedImageServerFactory creates and
 * opens one such server per container image and hands it out only when open succeeds.
 * makeSingleImageServer does the same for a standalone reader.
 */
#include "quiblet/message/SingleImageItemServer.h"

#include "format/OndrilImageReader.h"
#include "format/container/EmbeddedImageObject.h"
#include "format/container/ImageContainer.h"
#include "format/og2/OG2ImageReader.h"
#include "quiblet/message/CompositeItemServer.h"
#include "quiblet/message/GuardedItemServerHolder.h"
#include "quiblet/message/QuibletStatus.h"
#include "quiblet/message/ResponseWriter.h"
#include "support/QVUtilException.h"

#include <new>

namespace Quorvel {

SingleImageItemServer::SingleImageItemServer() = default;
SingleImageItemServer::~SingleImageItemServer() = default;

// Any exception while the writer is built leaves writer_ empty, so run later reports
// QB_STS_NO_SOURCE for every request.
int SingleImageItemServer::init(OG2ImageReader& reader, bool shortKeyList)
{
    try {
        writer_ = std::make_unique<ResponseWriter>(reader, shortKeyList);
    } catch (...) {
        writer_.reset();
        return QB_STS_NO_RESPONSE_WRITER;
    }
    return 0;
}

// Brackets work between beginAccess and endAccess. When beginAccess throws, neither the work nor
// endAccess runs. Once it has succeeded, endAccess runs even when the work threw, and a throw from
// endAccess replaces whatever status the work returned.
template <class Work> int SingleImageItemServer::run(Work&& work)
{
    if (!writer_)
        return QB_STS_NO_SOURCE;
    try {
        writer_->beginAccess();
    } catch (...) {
        return QB_STS_SERVER_WRITE;
    }
    int status = 0;
    try {
        status = work();
    } catch (...) {
        status = QB_STS_SERVER_WRITE;
    }
    try {
        writer_->endAccess();
    } catch (...) {
        status = QB_STS_SERVER_WRITE;
    }
    return status;
}

int SingleImageItemServer::writeSchema(QVStream& out)
{
    return run([&] { return writer_->writeSchema(out); });
}

int SingleImageItemServer::answer(QVStream& request, QVStream& out)
{
    return run([&] { return writer_->answer(request, out); });
}

EmbeddedImageItemServer::EmbeddedImageItemServer(ImageContainer* container, int32_t imageIndex, int32_t openType)
    : container_(container), imageIndex_(imageIndex), openType_(openType)
{
}

// Releases in dependency order: the server's writer was given the reader, and the reader was built
// over stream_.
EmbeddedImageItemServer::~EmbeddedImageItemServer()
{
    server_.reset();
    reader_.reset();
    stream_.reset();
}

int EmbeddedImageItemServer::open()
{
    // Only stream containers can open embedded images; any other container yields
    // QB_STS_NO_SOURCE.
    auto* container = dynamic_cast<StreamImageContainer*>(container_);
    if (!container)
        return QB_STS_NO_SOURCE;
    // The container may have been opened by a server that has read no embedded image yet.
    if (const int status = container->registerType(new (std::nothrow) EmbeddedImageObjectType))
        return status;
    QVStream* stream = nullptr;
    if (const int status = container->openEmbeddedImage(imageIndex_, stream))
        return status;
    if (!stream)
        return QB_STS_NO_SOURCE;
    // From here stream_ owns the opened stream, even when a later step fails. A failed open leaves
    // server_ null, so writeSchema and answer return QB_STS_NO_SOURCE.
    stream_.reset(stream);
    try {
        reader_ = std::make_unique<OG2ImageReader>(stream_.get(), nullptr, openType_);
    } catch (const QVUtilException& e) {
        // An exception code of 0 would read as success, so it is mapped to QB_STS_NO_SOURCE.
        return e.code() ? e.code() : QB_STS_NO_SOURCE;
    } catch (...) {
        return QB_STS_NO_SOURCE;
    }
    server_ = std::make_unique<SingleImageItemServer>();
    return server_->init(*reader_, false);
}

int EmbeddedImageItemServer::writeSchema(QVStream& out)
{
    return server_ ? server_->writeSchema(out) : QB_STS_NO_SOURCE;
}

int EmbeddedImageItemServer::answer(QVStream& request, QVStream& out)
{
    return server_ ? server_->answer(request, out) : QB_STS_NO_SOURCE;
}

EmbeddedImageServerFactory::EmbeddedImageServerFactory(int32_t openType)
    : ItemServerFactory(ImageListEntry::TYPE_EMBEDDED_OG2), openType_(openType)
{
}

EmbeddedItemServer* EmbeddedImageServerFactory::create(ImageContainer* container, int32_t imageIndex)
{
    auto server = std::make_unique<EmbeddedImageItemServer>(container, imageIndex, openType_);
    // On failure the unique_ptr deletes the half-opened server; on success the caller receives the
    // raw pointer.
    return server->open() == 0 ? server.release() : nullptr;
}

void appendEmbeddedServerFactories(ItemServerFactoryList& list, int32_t openType)
{
    list.push_back(new EmbeddedImageServerFactory(openType));
}

std::unique_ptr<ItemServer> makeSingleImageServer(ImageReader& reader, bool shortKeyList)
{
    // Only an OndrilImageReader that holds an OG2 reader can be served; other readers yield null.
    auto* top = dynamic_cast<OndrilImageReader*>(&reader);
    OG2ImageReader* og2 = top ? top->getOG2Reader() : nullptr;
    if (!og2)
        return nullptr;
    auto server = std::make_unique<SingleImageItemServer>();
    if (server->init(*og2, shortKeyList) != 0)
        return nullptr;
    return server;
}

} // namespace Quorvel
