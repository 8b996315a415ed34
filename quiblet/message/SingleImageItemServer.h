#pragma once
// The message-list servers: one over an older-generation image, and the factory and server for
// such images embedded in a container.
#include "quiblet/message/EmbeddedItemServer.h"
#include "quiblet/message/ItemServer.h"

#include <memory>

namespace Quorvel {

class OG2ImageReader;
class QVStream;
class ResponseWriter;

class SingleImageItemServer : public ItemServer {
public:
    SingleImageItemServer();
    ~SingleImageItemServer() override;

    // 32011 when the response writer cannot be made.
    int init(OG2ImageReader& reader, bool shortKeyList);
    // 32002 for anything thrown while writing; 32004 without a writer.
    int writeSchema(QVStream& out) override;
    int answer(QVStream& request, QVStream& out) override;

private:
    template <class Work> int run(Work&& work);

    std::unique_ptr<ResponseWriter> writer_;
};

class EmbeddedImageItemServer : public EmbeddedItemServer {
public:
    EmbeddedImageItemServer(ImageContainer* container, int32_t imageIndex, int32_t openType);
    ~EmbeddedImageItemServer() override;

    // The image's window stream, its reader and its server: 0 or the first failure's status.
    int open();
    int writeSchema(QVStream& out) override;
    int answer(QVStream& request, QVStream& out) override;

private:
    ImageContainer* container_;
    int32_t imageIndex_;
    int32_t openType_;
    std::unique_ptr<QVStream> stream_;
    std::unique_ptr<OG2ImageReader> reader_;
    std::unique_ptr<SingleImageItemServer> server_;
};

class EmbeddedImageServerFactory : public ItemServerFactory {
public:
    explicit EmbeddedImageServerFactory(int32_t openType);
    EmbeddedItemServer* create(ImageContainer* container, int32_t imageIndex) override;

private:
    int32_t openType_;
};

} // namespace Quorvel
