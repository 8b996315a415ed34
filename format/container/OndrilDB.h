#pragma once
// The container database: an index of the objects of a container stream, bodies read only when
// an object is asked for, and the writer of whole containers.
#include "format/container/DBObjectProxy.h"
#include "format/container/DBObjectType.h"
#include "format/container/DBVersion.h"

#include <functional>
#include <memory>
#include <vector>

namespace Quorvel {

class DB {
public:
    DB() = default;
    virtual ~DB();
    DB(const DB&) = delete;
    DB& operator=(const DB&) = delete;

    // Same number of entries, each pair equal in order.
    virtual bool equals(const DB& other) const;
    // Lists the objects from the stream's position to its end.
    virtual int read(QVStream* stream);
    // Writes every entry in order; the first failure ends the writing.
    virtual int write(QVStream* stream);
    virtual DBObjectHeader* newHeader() const = 0;
    virtual DBObject* createObject(const DBObjectHeader& header) = 0;
    virtual DBObjectReader* createReader(DBObject* object) = 0;
    virtual DBObjectWriter* createWriter(DBObject* object) = 0;

    void appendEntry(DBObjectProxy* entry);
    // Wraps an object the caller hands over in a new entry.
    int addObject(DBObject* object);
    // A new entry whose body the source writes when the database is written.
    int addObjectFromSource(const DBObjectHeader& header, ObjectBodySource* source);
    int visitEntries(const std::function<int(DBObjectProxy*, void*)>& f, void* data);
    // The one entry for which the predicate holds (by default: its header matches the key).
    DBObjectProxy* findUniqueEntry(const DBObjectHeader& key,
                                   const std::function<bool(const DBObjectProxy&)>& predicate = {}) const;
    bool removeEntry(DBObjectProxy* entry);

    const std::vector<DBObjectProxy*>& entries() const { return entries_; }

protected:
    int readIndex(QVStream* stream);

private:
    std::vector<DBObjectProxy*> entries_;
};

class OndrilDB : public DB {
public:
    OndrilDB() = default;
    ~OndrilDB() override;

    // Creates the registry with the data (kind 2) and raw (kind 0) types; precedes every other use.
    int init();
    // The registry takes the type.
    int registerType(DBObjectType* type);

    // The file header, then the index.
    int read(QVStream* stream) override;
    int write(QVStream* stream) override;
    DBObjectHeader* newHeader() const override;
    DBObject* createObject(const DBObjectHeader& header) override;
    DBObjectReader* createReader(DBObject* object) override;
    DBObjectWriter* createWriter(DBObject* object) override;

    // The one entry matching the key, loaded. No match: 0 and no object; several: 2005.
    int getObject(const DBObjectHeader& key, DBObject*& object);
    // Every matching entry, loaded and appended in list order; the first failure ends it.
    int findObjects(const DBObjectHeader& key, std::vector<DBObject*>& objects);
    // Appends copies of the other's entries and takes over its version.
    int copyFrom(const OndrilDB& other);

    const DBVersion& version() const { return version_; }
    void setVersion(const DBVersion& version) { version_ = version; }
    DBObjectTypeRegistry* registry() const { return registry_.get(); }

private:
    DBVersion version_;
    std::unique_ptr<DBObjectTypeRegistry> registry_;
};

} // namespace Quorvel
