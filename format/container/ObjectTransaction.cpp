/*
 * Lists the data objects of a source container, claims or queues copies of them, and on commit
 * adds each copy to a target DB as an entry backed by a buffered body. Each copy is taken from the
 * source into memory at commit, so the target's body source owns its bytes and does not read the
 * source again. Ownership passes along a chain: memory stream to MemoryDataSource to
 * DataObjectBodySource to the target. DataObjectDirectory reuses the same listing in claim-only
 * mode to answer lookups and copy payloads.
 */
#include "format/container/ObjectTransaction.h"

#include "format/container/ContainerStatus.h"
#include "format/container/DataObject.h"
#include "support/QVBigEndian.h"
#include "support/QVStreamUtils.h"

#include <algorithm>
#include <new>

namespace Quorvel {

namespace {

bool contains(const std::vector<DataObjectKey>& keys, const DataObjectKey& key)
{
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

DBObjectHeader dataObjectHeader(const DataObjectKey& key)
{
    // The header carries the data kind, the key's ids and index, and versions 0 and 0.
    return DBObjectHeader(OBJECT_KIND_DATA, key.id1, key.id2, key.index, 0, 0);
}

} // namespace

// The whole content every time: the body may be written more than once (the target written
// twice, or loaded after being written), and each time must give the same bytes.
int MemoryDataSource::write(const DataObjectKey&, QVStream* stream)
{
    const int status = memory_->seek(0, QV_SEEK_BEG);
    return status != 0 ? status : copyStream(stream, memory_.get());
}

DataObjectBodySource::~DataObjectBodySource()
{
    if (owned_)
        delete source_;
}

int DataObjectBodySource::write(QVStream* stream)
{
    if (source_ == nullptr)
        return DB_STS_NOT_FOUND;
    // A source that needs its length is buffered first, so the big-endian count can precede the
    // payload. For example, a 300-byte payload is written as the count 300 followed by those 300
    // bytes.
    if (!source_->needsLength())
        return source_->write(key_, stream);
    std::unique_ptr<QVDynamicMemStream> memory(newMemoryStream());
    if (!memory)
        return DB_STS_WRITE;
    int status = source_->write(key_, memory.get());
    if (status != 0)
        return status;
    const int64_t size = memory->tell();
    // The count must fit 32 bits, so larger payloads are refused.
    if (size < 0 || size > UINT32_MAX)
        return DB_STS_WRITE;
    if (!writeBE(stream, static_cast<uint64_t>(size), DataObject::COUNT_SIZE))
        return DB_STS_WRITE;
    status = memory->seek(0, QV_SEEK_BEG);
    if (status != 0)
        return status;
    status = copyStream(stream, memory.get());
    if (status != 0)
        return status;
    memory->close();
    return 0;
}

int ObjectTransaction::scanSource()
{
    listed_.clear();
    std::vector<DBObject*> objects;
    // The search header holds -1 for the ids and index and 255 for both versions. A failed search
    // leaves listed_ empty and claimed_ as it was.
    const int status = source_->findObjects(DBObjectHeader(OBJECT_KIND_DATA, -1, -1, -1, 255, 255), objects);
    if (status != 0)
        return status;
    for (DBObject* object : objects) {
        const DBObjectHeader& h = object->header();
        listed_.push_back({h.id1, h.id2, h.index});
    }
    // A rescan drops all claims, so every listed key can be claimed or queued again.
    claimed_.clear();
    return 0;
}

int ObjectTransaction::copyAll(bool claimOnly)
{
    for (const DataObjectKey& key : listed_) {
        if (claimOnly) {
            // A key claimed here can no longer be queued, because queueCopy rejects claimed keys.
            claimed_.push_back(key);
            continue;
        }
        const int status = queueCopy(key);
        // The first failure stops the loop, and keys queued before it stay queued.
        if (status != 0)
            return status;
    }
    return 0;
}

int ObjectTransaction::queueCopy(const DataObjectKey& key)
{
    if (isClaimed(key) || !isListed(key))
        return DB_STS_NOT_FOUND;
    TransactionRequest request;
    request.key = key;
    // Queuing also claims the key, so the same key cannot be queued twice.
    queue_.push_back(request);
    claimed_.push_back(key);
    return 0;
}

bool ObjectTransaction::isListed(const DataObjectKey& key) const { return contains(listed_, key); }

bool ObjectTransaction::isClaimed(const DataObjectKey& key) const { return contains(claimed_, key); }

int ObjectTransaction::commit(DB* target)
{
    if (target == nullptr)
        return DB_STS_NOT_FOUND;
    target_ = target;
    while (!queue_.empty()) {
        const TransactionRequest request = queue_.front();
        // The request is popped before it runs, so a failed request is dropped and the later ones
        // stay queued for another commit.
        queue_.pop_front();
        if (request.kind != TransactionRequest::COPY_DATA_OBJECT)
            return DB_STS_NO_TYPE;
        const int status = runCopy(request.key);
        if (status != 0)
            return status;
    }
    return 0;
}

int ObjectTransaction::runCopy(const DataObjectKey& key)
{
    std::unique_ptr<QVDynamicMemStream> memory(newMemoryStream());
    if (!memory)
        return DB_STS_POSITION;
    // The payload is copied into memory now and rewound, so the body can be replayed from the
    // start.
    int status = copyDataObjectBody(key, memory.get());
    if (status != 0)
        return status;
    status = memory->seek(0, QV_SEEK_BEG);
    if (status != 0)
        return status;
    MemoryDataSource* data = new (std::nothrow) MemoryDataSource(memory.get());
    if (data == nullptr)
        return DB_STS_NO_MEMORY;
    // The data source owns the stream from here on. If the body allocation fails, deleting data
    // also frees the stream.
    memory.release();
    DataObjectBodySource* body = new (std::nothrow) DataObjectBodySource(key, data, true);
    if (body == nullptr) {
        delete data;
        return DB_STS_NO_MEMORY;
    }
    // The target takes the body source, including on failure, because addObjectFromSource wraps it
    // in a shared_ptr first.
    return target_->addObjectFromSource(dataObjectHeader(key), body);
}

int ObjectTransaction::copyDataObjectBody(const DataObjectKey& key, QVStream* stream)
{
    if (!isListed(key))
        return DB_STS_NOT_FOUND;
    DBObject* object = nullptr;
    const int status = source_->getObject(dataObjectHeader(key), object);
    if (status != 0)
        return status;
    DataObject* data = dynamic_cast<DataObject*>(object);
    // A lookup that found nothing leaves object null, and this cast then yields null as well.
    if (data == nullptr)
        return DB_STS_NOT_FOUND;
    const uint32_t n = data->length();
    // A zero-length payload writes nothing and counts as success.
    return (n == 0 || stream->write(data->data().data(), n) == n) ? 0 : DB_STS_WRITE;
}

int DataObjectDirectory::open()
{
    // Reopening replaces the earlier transaction and its listing.
    transaction_.reset(new (std::nothrow) ObjectTransaction(container_));
    if (!transaction_)
        return DB_STS_NO_MEMORY;
    const int status = transaction_->scanSource();
    // Claim-only mode makes contains() mean "listed when opened".
    return status != 0 ? status : transaction_->copyAll(true);
}

bool DataObjectDirectory::contains(const DataObjectKey& key) const
{
    return transaction_ && transaction_->isClaimed(key);
}

int DataObjectDirectory::copyTo(const DataObjectKey& key, QVStream* stream)
{
    return transaction_ ? transaction_->copyDataObjectBody(key, stream) : DB_STS_NOT_FOUND;
}

} // namespace Quorvel
