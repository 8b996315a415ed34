/*
 * Holds a container's objects as an ordered list of proxy entries and reads, writes, searches and
 * copies them. Reading walks headers only, giving each entry a stream-backed implementation
 * positioned at its body. Entries can also be added from an in-memory object or from a body source
 * written later. The DB owns and deletes every entry it holds. OndrilDB adds a version header
 * before the entries, and a type registry that creates objects, readers and writers. Its lookups
 * load objects through the proxies.
 */
#include "format/container/OndrilDB.h"

#include "format/container/ContainerStatus.h"
#include "format/container/DataObject.h"
#include "format/container/RawObject.h"
#include "support/QVStreamUtils.h"

#include <algorithm>
#include <memory>
#include <new>

namespace Quorvel {

namespace {
// The status of a stream that failed to tell its position; never 0.
int failureOf(QVStream* stream) { return stream->getLastError() != 0 ? stream->getLastError() : DB_STS_READ; }
} // namespace

DB::~DB()
{
    // The DB owns each entry it holds; removeEntry is the only way to take one back out undeleted.
    for (DBObjectProxy* entry : entries_)
        delete entry;
}

bool DB::equals(const DB& other) const
{
    // Equality depends on order: entries are compared pairwise at the same positions.
    if (entries_.size() != other.entries_.size())
        return false;
    for (size_t i = 0; i < entries_.size(); ++i)
        if (!entries_[i]->equals(*other.entries_[i]))
            return false;
    return true;
}

int DB::read(QVStream* stream) { return readIndex(stream); }

// Lists every object without reading a body. Lengths come from the file: each is checked
// against the stream before it is used, so the walk only moves forward and never past the end.
int DB::readIndex(QVStream* stream)
{
    const int64_t size = streamSize(stream);
    if (size < 0)
        return DB_STS_READ;
    for (;;) {
        const int64_t position = stream->tell();
        if (position < 0)
            return failureOf(stream);
        if (position >= size)
            return 0;
        std::unique_ptr<DBObjectHeader> header(newHeader());
        if (!header)
            return DB_STS_NO_MEMORY;
        int64_t bodyLength = 0;
        int status = header->read(stream, bodyLength);
        if (status != 0)
            return status;
        const int64_t bodyStart = stream->tell();
        if (bodyStart < 0)
            return failureOf(stream);
        if (bodyLength != DBObjectHeader::LENGTH_TO_END) {
            if (bodyLength < 0)
                return DB_STS_MALFORMED;
            // For example, with a 100-byte stream, a body that starts at 60 and claims 50 bytes
            // overruns by 10 and is refused.
            if (bodyLength > size - bodyStart)
                return DB_STS_READ;
        }
        DBObjectProxy* entry = new (std::nothrow) DBObjectProxy(this, *header);
        DBObjectProxyImp* imp =
            entry != nullptr ? new (std::nothrow) DBObjectProxyImpStream(entry, stream, bodyStart, bodyLength) : nullptr;
        if (imp == nullptr) {
            delete entry;
            return DB_STS_NO_MEMORY;
        }
        entry->setImp(imp);
        appendEntry(entry);
        // A body that runs to the end moves the stream to its end, so the next pass sees position
        // >= size and stops.
        status = bodyLength == DBObjectHeader::LENGTH_TO_END ? stream->seek(0, QV_SEEK_END)
                                                              : stream->seek(bodyStart + bodyLength, QV_SEEK_BEG);
        if (status != 0)
            return status;
    }
}

int DB::write(QVStream* stream)
{
    for (DBObjectProxy* entry : entries_) {
        const int status = entry->write(stream);
        if (status != 0)
            return status;
    }
    return 0;
}

void DB::appendEntry(DBObjectProxy* entry) { entries_.push_back(entry); }

int DB::addObject(DBObject* object)
{
    if (object == nullptr)
        return DB_STS_NOT_FOUND;
    DBObjectProxy* entry = new (std::nothrow) DBObjectProxy(this, object->header());
    DBObjectProxyImp* imp = entry != nullptr ? new (std::nothrow) DBObjectProxyImpObject(entry, object) : nullptr;
    if (imp == nullptr) {
        delete entry;
        // The object is taken over even on failure, so the caller must not use it afterwards.
        delete object;
        return DB_STS_NO_MEMORY;
    }
    entry->setImp(imp);
    appendEntry(entry);
    return 0;
}

int DB::addObjectFromSource(const DBObjectHeader& header, ObjectBodySource* source)
{
    // The shared_ptr owns the source from here, so every failure path frees it. A null source
    // gives DB_STS_NOT_FOUND.
    std::shared_ptr<ObjectBodySource> shared(source);
    if (!shared)
        return DB_STS_NOT_FOUND;
    DBObjectProxy* entry = new (std::nothrow) DBObjectProxy(this, header);
    DBObjectProxyImp* imp =
        entry != nullptr ? new (std::nothrow) DBObjectProxyImpIndirectStream(entry, std::move(shared)) : nullptr;
    if (imp == nullptr) {
        delete entry;
        return DB_STS_NO_MEMORY;
    }
    entry->setImp(imp);
    appendEntry(entry);
    return 0;
}

int DB::visitEntries(const std::function<int(DBObjectProxy*, void*)>& f, void* data)
{
    for (DBObjectProxy* entry : entries_) {
        // The first nonzero result stops the walk and is returned.
        const int result = f(entry, data);
        if (result != 0)
            return result;
    }
    return 0;
}

DBObjectProxy* DB::findUniqueEntry(const DBObjectHeader& key,
                                   const std::function<bool(const DBObjectProxy&)>& predicate) const
{
    DBObjectProxy* found = nullptr;
    for (DBObjectProxy* entry : entries_) {
        // A given predicate replaces the header match. The result is null both when nothing
        // matches and when more than one entry matches.
        const bool hit = predicate ? predicate(*entry) : entry->header().matches(key);
        if (!hit)
            continue;
        if (found != nullptr)
            return nullptr;
        found = entry;
    }
    return found;
}

bool DB::removeEntry(DBObjectProxy* entry)
{
    auto it = std::find(entries_.begin(), entries_.end(), entry);
    if (it == entries_.end())
        return false;
    // The entry is not deleted; the caller now owns it.
    entries_.erase(it);
    return true;
}

// The registry is released in this body, before ~DB deletes the entries.
OndrilDB::~OndrilDB() { registry_.reset(); }

int OndrilDB::init()
{
    registry_.reset(new (std::nothrow) DBObjectTypeRegistry());
    if (!registry_)
        return DB_STS_NO_MEMORY;
    int status = registerType(new (std::nothrow) DataObjectType());
    return status != 0 ? status : registerType(new (std::nothrow) RawObjectType());
}

int OndrilDB::registerType(DBObjectType* type)
{
    if (!registry_) {
        // Without a registry the type is deleted here, and a null type (a failed allocation)
        // reports DB_STS_NO_MEMORY.
        delete type;
        return DB_STS_NOT_FOUND;
    }
    return type != nullptr ? registry_->add(type) : DB_STS_NO_MEMORY;
}

int OndrilDB::read(QVStream* stream)
{
    const int status = version_.readHeader(stream);
    // The version header is read before the object index, in the order write() produces.
    return status != 0 ? status : readIndex(stream);
}

int OndrilDB::write(QVStream* stream)
{
    const int status = version_.writeHeader(stream);
    return status != 0 ? status : DB::write(stream);
}

DBObjectHeader* OndrilDB::newHeader() const { return newDBObjectHeader(0, -1, -1, -1, 255, 255); }

DBObject* OndrilDB::createObject(const DBObjectHeader& header)
{
    return registry_ ? registry_->createObject(header) : nullptr;
}

DBObjectReader* OndrilDB::createReader(DBObject* object)
{
    return registry_ ? registry_->createReader(object) : nullptr;
}

DBObjectWriter* OndrilDB::createWriter(DBObject* object)
{
    return registry_ ? registry_->createWriter(object) : nullptr;
}

int OndrilDB::getObject(const DBObjectHeader& key, DBObject*& object)
{
    object = nullptr;
    DBObjectProxy* found = nullptr;
    for (DBObjectProxy* entry : entries()) {
        if (!entry->header().matches(key))
            continue;
        // Two objects answering one key: which is meant cannot be told.
        if (found != nullptr)
            return DB_STS_MALFORMED;
        found = entry;
    }
    // No match returns 0 with object left null; only the single matching entry is loaded.
    return found != nullptr ? found->load(object) : 0;
}

int OndrilDB::findObjects(const DBObjectHeader& key, std::vector<DBObject*>& objects)
{
    for (DBObjectProxy* entry : entries()) {
        if (!entry->header().matches(key))
            continue;
        DBObject* object = nullptr;
        const int status = entry->load(object);
        // Matches go into the caller's vector without clearing it. On a load failure, objects
        // already added stay in the vector.
        if (status != 0)
            return status;
        objects.push_back(object);
    }
    return 0;
}

int OndrilDB::copyFrom(const OndrilDB& other)
{
    for (DBObjectProxy* entry : other.entries()) {
        DBObjectProxy* copy = new (std::nothrow) DBObjectProxy(*entry, this);
        // A copied entry with no implementation counts as an allocation failure. Entries appended
        // before it remain in this DB.
        if (copy == nullptr || copy->imp() == nullptr) {
            delete copy;
            return DB_STS_NO_MEMORY;
        }
        appendEntry(copy);
    }
    // The version is taken only after every entry has copied; new entries follow any entries
    // already held.
    version_ = other.version_;
    return 0;
}

} // namespace Quorvel
