/*
 * Opens a container once, building its lock and database and listing its images; each later
 * database call then runs under that lock. The stream-backed container counts users of its stream,
 * so the stream opens for the first user and closes after the last. It also duplicates the stream
 * for embedded-image windows. ContainerStreamUse ties one such use to an object's lifetime.
 * ImageListSnapshot copies the database and list for separate use, and only at the current
 * version.
 */
#include "format/container/ImageContainer.h"

#include "format/container/ContainerStatus.h"
#include "format/container/EmbeddedImageObject.h"
#include "support/QVStreamUtils.h"
#include "support/QVSubStream.h"

#include <new>
#include <unordered_set>

namespace Quorvel {

ImageContainer::~ImageContainer()
{
    db_.reset();
    if (lock_)
        lock_->destroy();
}

int ImageContainer::open()
{
    if (open_)
        return DB_STS_NO_TYPE;
    // open_ is set before any step can fail, so a failed open cannot be retried and a second call
    // returns DB_STS_NO_TYPE.
    open_ = true;
    lock_.reset(new (std::nothrow) CriticalSection());
    if (!lock_)
        return DB_STS_NO_MEMORY;
    int status = lock_->init();
    if (status != 0)
        return status;
    std::unique_ptr<OndrilDB> db(new (std::nothrow) OndrilDB());
    if (!db)
        return DB_STS_NO_MEMORY;
    status = db->init();
    if (status != 0)
        return status;
    // The database is installed before load, so load can reach it through database().
    db_ = std::move(db);
    status = load();
    if (status != 0)
        return status;
    // Containers of many images (mosaics) are listed in one pass.
    std::unordered_set<int32_t> listed;
    for (DBObjectProxy* entry : db_->entries()) {
        const DBObjectHeader& header = entry->header();
        int32_t type;
        if (header.kind == OBJECT_KIND_OG3_IMAGE_INFO)
            type = ImageListEntry::TYPE_OG3;
        else if (header.kind == OBJECT_KIND_EMBEDDED_IMAGE)
            type = ImageListEntry::TYPE_EMBEDDED_OG2;
        else
            continue;
        // Only the first object with a given index enters the list. Example: a kind-7 object with
        // index 0, followed by an image-info object with index 0, lists index 0 once as
        // TYPE_EMBEDDED_OG2.
        if (listed.insert(header.index).second)
            imageList_.push_back({header.index, type});
    }
    return 0;
}

int ImageContainer::getObject(const DBObjectHeader& key, DBObject*& object)
{
    object = nullptr;
    if (!db_ || !lock_)
        return DB_STS_NOT_FOUND;
    ScopedLock lock(lock_.get());
    return db_->getObject(key, object);
}

int ImageContainer::findObjects(const DBObjectHeader& key, std::vector<DBObject*>& objects)
{
    if (!db_ || !lock_)
        return DB_STS_NOT_FOUND;
    ScopedLock lock(lock_.get());
    return db_->findObjects(key, objects);
}

int ImageContainer::registerType(DBObjectType* type)
{
    // The type is freed here too, so the caller never keeps ownership, whatever the result.
    if (!db_ || !lock_) {
        delete type;
        return DB_STS_NOT_FOUND;
    }
    ScopedLock lock(lock_.get());
    return db_->registerType(type);
}

int ImageContainer::snapshotDB(OndrilDB*& database)
{
    database = nullptr;
    if (!db_ || !lock_)
        return DB_STS_NOT_FOUND;
    // The copy is made and initialised outside the lock; only copyFrom reads the shared database
    // under it.
    std::unique_ptr<OndrilDB> copy(new (std::nothrow) OndrilDB());
    if (!copy)
        return DB_STS_NO_MEMORY;
    int status = copy->init();
    if (status != 0)
        return status;
    {
        ScopedLock lock(lock_.get());
        status = copy->copyFrom(*db_);
    }
    if (status != 0)
        return status;
    // Ownership passes to the caller only on success. On any failure the copy is freed and
    // database stays null.
    database = copy.release();
    return 0;
}

bool ImageContainer::hasEmbeddedImage() const
{
    for (const ImageListEntry& entry : imageList_)
        if (entry.type == ImageListEntry::TYPE_EMBEDDED_OG2)
            return true;
    return false;
}

int ImageContainer::getImageEntry(int32_t index, ImageListEntry& entry) const
{
    for (const ImageListEntry& e : imageList_) {
        if (e.index == index) {
            entry = e;
            return 0;
        }
    }
    return DB_STS_NOT_FOUND;
}

const DBVersion& ImageContainer::dbVersion() const { return db_ ? db_->version() : currentDBVersion; }

int StreamImageContainer::load() { return database()->read(stream_); }

int StreamImageContainer::open()
{
    const int status = ImageContainer::open();
    if (status != 0)
        return status;
    // The stream's position after load is kept as the end of the index.
    indexEnd_ = stream_->tell();
    return indexEnd_ < 0 ? DB_STS_READ : 0;
}

int StreamImageContainer::ensureStreamOpen()
{
    ScopedLock guard(lock());
    if (!stream_->isOpen())
        if (const int status = stream_->open())
            return status;
    // The count rises only when opening succeeds, so each successful call needs exactly one
    // matching closeStreamUnlessKept.
    ++streamUsers_;
    return 0;
}

int StreamImageContainer::closeStreamUnlessKept()
{
    ScopedLock guard(lock());
    // The guard keeps an extra release from pushing the count below zero.
    if (streamUsers_ > 0)
        --streamUsers_;
    if (streamUsers_ > 0 || keepOpen_ || !stream_->isOpen())
        return 0;
    return stream_->close();
}

QVStream* StreamImageContainer::duplicateStream()
{
    // The stream's position moves while an object loads.
    ScopedLock guard(lock());
    return duplicateStreamAtPosition(stream_);
}

ContainerStreamUse::ContainerStreamUse(ImageContainer* container)
    : container_(dynamic_cast<StreamImageContainer*>(container))
{
    // A container not backed by a stream casts to null, so nothing is taken and the status stays
    // 0.
    if (container_)
        status_ = container_->ensureStreamOpen();
    if (status_)
        container_ = nullptr;
}

int ContainerStreamUse::release()
{
    StreamImageContainer* container = container_;
    container_ = nullptr;
    return container ? container->closeStreamUnlessKept() : 0;
}

int StreamImageContainer::openEmbeddedImage(int32_t imageIndex, QVStream*& out)
{
    out = nullptr;
    DBObject* object = nullptr;
    const int status = getObject(DBObjectHeader(OBJECT_KIND_EMBEDDED_IMAGE, 0, 0, imageIndex, 0, 0), object);
    // A failed lookup is a failure; an image without an embedded file is not.
    if (status != 0)
        return status;
    EmbeddedImageObject* embedded = dynamic_cast<EmbeddedImageObject*>(object);
    if (embedded == nullptr)
        return 0;
    QVStream* duplicate = duplicateStream();
    if (duplicate == nullptr)
        return 1;
    QVSubStream* window = new (std::nothrow) QVSubStream();
    if (window == nullptr) {
        delete duplicate;
        return DB_STS_NO_MEMORY;
    }
    // The last argument hands the duplicate to the window. After a failed initialize both are
    // freed here, while after a failed open deleting the window is enough.
    int result = window->initialize(duplicate, embedded->start, embedded->end, true);
    if (result != 0) {
        delete window;
        delete duplicate;
        return result;
    }
    result = window->open();
    if (result != 0) {
        delete window;
        return result;
    }
    out = window;
    return 0;
}

int ImageListSnapshot::take()
{
    // Both the container's version and the copy's must be current. The copy is kept in db_ even
    // when it is refused.
    if (container_ == nullptr || !container_->dbVersion().isCurrent())
        return DB_STS_VERSION;
    OndrilDB* db = nullptr;
    const int status = container_->snapshotDB(db);
    db_.reset(db);
    if (status != 0)
        return status;
    if (!db_->version().isCurrent())
        return DB_STS_VERSION;
    list_ = container_->imageList();
    return 0;
}

} // namespace Quorvel
