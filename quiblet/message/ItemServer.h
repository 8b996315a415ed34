#pragma once
// A server of Quiblet items for one opened image: the schema item, and the answer to an
// encoded item request. Statuses: 0 is success.
#include "support/QVStream.h"

namespace Quorvel {

class ItemServer {
public:
    virtual ~ItemServer() = default;
    virtual int writeSchema(QVStream& out) = 0;
    virtual int answer(QVStream& request, QVStream& out) = 0;

protected:
    ItemServer() = default;
    ItemServer(const ItemServer&) = delete;
    ItemServer& operator=(const ItemServer&) = delete;
};

} // namespace Quorvel
