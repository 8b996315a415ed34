#pragma once
// An opened container as the readers, the decoder and the item server reach it: the database,
// every call into it serialised under one critical section, and the list of images it holds.
#include "decoder_shell/com/CriticalSection.h"
#include "format/container/DBVersion.h"
#include "format/container/OndrilDB.h"
#include "support/QVStream.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Quorvel {

struct ImageListEntry {
    // Image types of the list.
    static constexpr int32_t TYPE_OG3 = 2;
    static constexpr int32_t TYPE_EMBEDDED_OG2 = 3;

    int32_t index = 0;
    int32_t type = 0;
};

class ImageContainer {
public:
    ImageContainer() = default;
    virtual ~ImageContainer();
    ImageContainer(const ImageContainer&) = delete;
    ImageContainer& operator=(const ImageContainer&) = delete;

    // Once only (2010 the second time): makes the lock and the database, loads it and lists the
    // images in file order (the first object of an index decides its type).
    virtual int open();

    // Database calls, under the lock; 2009 before open.
    int getObject(const DBObjectHeader& key, DBObject*& object);
    int findObjects(const DBObjectHeader& key, std::vector<DBObject*>& objects);
    // The database takes the type (also on failure).
    int registerType(DBObjectType* type);
    // A new database holding copies of this one's entries and its version; the caller owns it.
    int snapshotDB(OndrilDB*& database);

    bool isComposite() const { return imageList_.size() > 1; }
    bool hasEmbeddedImage() const;
    // 2009 when no image has that index.
    int getImageEntry(int32_t index, ImageListEntry& entry) const;
    const std::vector<ImageListEntry>& imageList() const { return imageList_; }
    // As read from the file (the current version before open).
    const DBVersion& dbVersion() const;
    bool isOpen() const { return open_; }

protected:
    // Fills the database.
    virtual int load() = 0;
    OndrilDB* database() const { return db_.get(); }
    // Null before open.
    CriticalSection* lock() const { return lock_.get(); }

private:
    std::unique_ptr<OndrilDB> db_;
    bool open_ = false;
    std::vector<ImageListEntry> imageList_;
    std::unique_ptr<CriticalSection> lock_;
};

// A container read from a byte stream (not owned; it must outlive the container and stand at
// the file header when open is called).
class StreamImageContainer : public ImageContainer {
public:
    StreamImageContainer(QVStream* stream, bool keepOpen) : stream_(stream), keepOpen_(keepOpen) {}

    int open() override;
    // Every user of the stream (a region read, an item-server document) takes it with
    // ensureStreamOpen and gives it back with closeStreamUnlessKept, once each, under the lock:
    // the stream opens for the first user and closes after the last unless it is kept open, so
    // a user on one thread never has it closed under it by another.
    int ensureStreamOpen();
    int closeStreamUnlessKept();
    // A duplicate of the stream standing where it stands, or null.
    QVStream* duplicateStream();
    // A window stream over the embedded older-generation file of that image, reading through a
    // duplicate of the stream that the window owns; 0 and no stream when the image has none.
    int openEmbeddedImage(int32_t imageIndex, QVStream*& stream);

    QVStream* stream() const { return stream_; }
    bool keepOpen() const { return keepOpen_; }
    int64_t indexEndPosition() const { return indexEnd_; }

protected:
    int load() override;

private:
    QVStream* stream_;
    bool keepOpen_;
    int64_t indexEnd_ = 0;
    int32_t streamUsers_ = 0;   // under the lock
};

// One use of a stream container's stream for the life of the object (none for a container of
// another kind): taken when made, given back by release() or at the latest when destroyed.
class ContainerStreamUse {
public:
    explicit ContainerStreamUse(ImageContainer* container);
    ~ContainerStreamUse() { release(); }
    ContainerStreamUse(const ContainerStreamUse&) = delete;
    ContainerStreamUse& operator=(const ContainerStreamUse&) = delete;

    // The status of taking the stream; nothing is held when it is not 0.
    int status() const { return status_; }
    // Gives the stream back: the status of closing it, 0 when nothing is held.
    int release();

private:
    StreamImageContainer* container_ = nullptr;
    int status_ = 0;
};

// A private copy of a container's database and image list, for a stage that must not share
// the container's.
class ImageListSnapshot {
public:
    explicit ImageListSnapshot(ImageContainer* container) : container_(container) {}
    virtual ~ImageListSnapshot() = default;

    // 2006 unless the container is exactly of the current version.
    int take();

    OndrilDB* database() const { return db_.get(); }
    const std::vector<ImageListEntry>& imageList() const { return list_; }

private:
    ImageContainer* container_;
    std::unique_ptr<OndrilDB> db_;
    std::vector<ImageListEntry> list_;
};

} // namespace Quorvel
