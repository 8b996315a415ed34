#pragma once
// What the container item server asks of the Quiblet item layer for images it cannot serve
// itself (older-generation images embedded in a container): a factory per image kind that makes
// a message-list server for one image.
#include "support/QVStream.h"

#include <cstdint>
#include <vector>

namespace Quorvel {

class ImageContainer;

class EmbeddedItemServer {
public:
    virtual ~EmbeddedItemServer() = default;
    // The image's schema message list.
    virtual int writeSchema(QVStream& out) = 0;
    // The answer message list to a request message list.
    virtual int answer(QVStream& request, QVStream& out) = 0;

protected:
    EmbeddedItemServer() = default;
    EmbeddedItemServer(const EmbeddedItemServer&) = delete;
    EmbeddedItemServer& operator=(const EmbeddedItemServer&) = delete;
};

class ItemServerFactory {
public:
    explicit ItemServerFactory(int32_t kind) : kind(kind) {}
    virtual ~ItemServerFactory() = default;
    // A new server for the image, or null.
    virtual EmbeddedItemServer* create(ImageContainer* container, int32_t imageIndex) = 0;

    // The container's image type it serves.
    const int32_t kind;

protected:
    ItemServerFactory(const ItemServerFactory&) = delete;
    ItemServerFactory& operator=(const ItemServerFactory&) = delete;
};

using ItemServerFactoryList = std::vector<ItemServerFactory*>;

} // namespace Quorvel
