#pragma once
// What the container item server asks of the Quiblet item layer for images it cannot serve
// itself (older-generation images embedded in a container): a factory per image kind that makes
// a message-list server for one image.
#include "quiblet/message/ItemServer.h"

#include <cstdint>
#include <vector>

namespace Quorvel {

class ImageContainer;

// A server of one embedded image: its schema and answers are message lists.
class EmbeddedItemServer : public ItemServer {};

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
