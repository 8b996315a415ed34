#pragma once
// Copies data objects (kind 2: the metadata block, georeference records) from an opened
// container into a database being built, without decoding them: the source's data objects are
// listed, the wanted ones claimed and queued, and each copy enters the target on commit as an
// entry whose body is written when the target is.
#include "format/container/DBObjectProxy.h"
#include "format/container/ImageContainer.h"
#include "support/QVDynamicMemStream.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace Quorvel {

struct DataObjectKey {
    int32_t id1 = 0;
    int32_t id2 = 0;
    int32_t index = 0;

    bool operator==(const DataObjectKey& other) const
    {
        return id1 == other.id1 && id2 == other.id2 && index == other.index;
    }
};

struct TransactionRequest {
    // The one request kind: copy a data object into the target.
    static constexpr int32_t COPY_DATA_OBJECT = 2;

    int32_t kind = COPY_DATA_OBJECT;
    DataObjectKey key;
};

// Produces a data object's bytes (the payload, without the count).
class DataSource {
public:
    virtual ~DataSource() = default;
    virtual int write(const DataObjectKey& key, QVStream* stream) = 0;
    virtual bool needsLength() const { return true; }
};

// Bytes already held in a memory stream (owned), copied from its position.
class MemoryDataSource : public DataSource {
public:
    explicit MemoryDataSource(QVDynamicMemStream* memory) : memory_(memory) {}
    int write(const DataObjectKey& key, QVStream* stream) override;

private:
    std::unique_ptr<QVDynamicMemStream> memory_;
};

// The body of one data object entry: the count, then what the data source produces.
class DataObjectBodySource : public ObjectBodySource {
public:
    DataObjectBodySource(const DataObjectKey& key, DataSource* source, bool owned)
        : key_(key), source_(source), owned_(owned)
    {
    }
    ~DataObjectBodySource() override;
    int write(QVStream* stream) override;

private:
    DataObjectKey key_;
    DataSource* source_;
    bool owned_;
};

class ObjectTransaction {
public:
    explicit ObjectTransaction(ImageContainer* source) : source_(source) {}
    ~ObjectTransaction() = default;
    ObjectTransaction(const ObjectTransaction&) = delete;
    ObjectTransaction& operator=(const ObjectTransaction&) = delete;

    // Lists every data object of the source, in the source's order.
    int scanSource();
    // Claims every listed key, or queues a copy of each.
    int copyAll(bool claimOnly);
    // 2009 for a key not listed or already claimed.
    int queueCopy(const DataObjectKey& key);
    bool isListed(const DataObjectKey& key) const;
    bool isClaimed(const DataObjectKey& key) const;
    // Runs the queued requests against the target in order; the first failure ends it.
    int commit(DB* target);
    // Writes the payload of a listed data object of the source.
    int copyDataObjectBody(const DataObjectKey& key, QVStream* stream);

    size_t queuedCount() const { return queue_.size(); }

private:
    int runCopy(const DataObjectKey& key);

    ImageContainer* source_;
    DB* target_ = nullptr;
    std::vector<DataObjectKey> listed_;
    std::vector<DataObjectKey> claimed_;
    std::deque<TransactionRequest> queue_;
};

// Read access to the data objects of a container.
class DataObjectDirectory {
public:
    explicit DataObjectDirectory(ImageContainer* container) : container_(container) {}

    int open();
    bool contains(const DataObjectKey& key) const;
    int copyTo(const DataObjectKey& key, QVStream* stream);

private:
    ImageContainer* container_;
    std::unique_ptr<ObjectTransaction> transaction_;
};

} // namespace Quorvel
