#pragma once
// Helpers shared by every stream user: copying, measuring, duplicating at a position.
#include "support/QVStream.h"

#include <cstdint>
#include <memory>

namespace Quorvel {

class QVDynamicMemStream;
class QVFileSpec;
class QVFileStream;
class QVHandleStream;

// Size of the chunks in which streams are copied.
constexpr uint32_t QV_COPY_CHUNK = 65536;

// Copies from the source's position until the source ends; 0, or a status when a read fails
// or a write writes less than was read.
int copyStream(QVStream* destination, QVStream* source);

// Copies count bytes; a negative count (the container's all-ones "to the end" length) copies
// until the source ends. A source that ends before count bytes is a failure.
int copyStreamBytes(QVStream* destination, QVStream* source, int64_t count);

// File streams made, initialised and opened in one step; null (nothing left behind) on failure.
QVFileStream* openFileStreamForReading(const char* nativePath);
QVFileStream* openFileStream(const QVFileSpec& fileSpec, const char* mode);
QVHandleStream* openHandleStreamForReading(const char* nativePath);
QVHandleStream* openHandleStream(const QVFileSpec& fileSpec, const char* mode);

// 0 when the pointer is null; otherwise closes, deletes, nulls it and returns the close status.
int closeAndDeleteStream(QVStream*& stream);

// A stream held across calls that may throw: closed and deleted however the holder's scope is
// left. closeOwnedStream does it early and answers the close status.
struct StreamCloser {
    void operator()(QVStream* stream) const { closeAndDeleteStream(stream); }
};
using OwnedStream = std::unique_ptr<QVStream, StreamCloser>;
int closeOwnedStream(OwnedStream& stream);

// A new memory stream of capacity 4096, opened; null on failure.
QVDynamicMemStream* newMemoryStream();

// The stream's size, its position left where it was; -1 on failure.
int64_t streamSize(QVStream* stream);

// An opened duplicate standing at the stream's position; null on failure.
QVStream* duplicateStreamAtPosition(QVStream* stream);

} // namespace Quorvel
