#pragma once
// Kind 7: a complete OG2 file held as the object's body. Reading notes the body's window in the
// container stream and reads nothing; the image is opened through a window stream over it.
#include "format/container/DBObjectType.h"

#include <cstdint>

namespace Quorvel {

class EmbeddedImageObject : public DBLeafObject {
public:
    explicit EmbeddedImageObject(const DBObjectHeader& header) : DBLeafObject(header) {}

    EmbeddedImageObject* clone() const override;
    // The other is kind 7 with the same window.
    bool matches(const DBObject& other) const override;

    // The body window [start, end) in the stream it was read from.
    int64_t start = 0;
    int64_t end = 0;
    // That stream (not owned; it outlives the database): writing the object copies the window
    // from it, so that a rewritten container keeps the embedded image.
    QVStream* source = nullptr;
};

class EmbeddedImageObjectReader : public DBObjectReader {
public:
    explicit EmbeddedImageObjectReader(EmbeddedImageObject& object) : object_(object) {}
    int read(QVStream* stream, int64_t bodyLength) override;

private:
    EmbeddedImageObject& object_;
};

class EmbeddedImageObjectWriter : public DBObjectWriter {
public:
    explicit EmbeddedImageObjectWriter(EmbeddedImageObject& object) : object_(object) {}
    // Copies the body window from its source stream; an object without one writes nothing.
    int write(QVStream* stream) override;

private:
    EmbeddedImageObject& object_;
};

class EmbeddedImageObjectType : public DBObjectTypeOf<EmbeddedImageObject, EmbeddedImageObjectReader,
                                                      EmbeddedImageObjectWriter, OBJECT_KIND_EMBEDDED_IMAGE> {};

} // namespace Quorvel
