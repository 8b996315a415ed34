#pragma once
// One index entry of a container database: the object's header and an accessor that reaches
// its body (in the stream it was listed from, as a loaded object, or from a body source).
#include "format/container/DBNode.h"
#include "format/container/DBObject.h"
#include "format/container/DBObjectHeader.h"
#include "support/QVStream.h"

#include <cstdint>
#include <memory>

namespace Quorvel {

class DB;
class DBObjectProxy;

// Produces an entry's body when the database is written.
class ObjectBodySource {
public:
    virtual ~ObjectBodySource() = default;
    virtual int write(QVStream* stream) = 0;

    // Position of the header of the entry being written (valid once given).
    void setHeaderPosition(int64_t position)
    {
        headerPosition_ = position;
        headerPositionGiven_ = true;
    }
    int64_t headerPosition() const { return headerPosition_; }
    bool headerPositionGiven() const { return headerPositionGiven_; }

private:
    int64_t headerPosition_ = 0;
    bool headerPositionGiven_ = false;
};

class DBObjectProxyImp {
public:
    explicit DBObjectProxyImp(DBObjectProxy* entry) : entry_(entry) {}
    virtual ~DBObjectProxyImp() = default;

    virtual DBObjectProxyImp* cloneFor(DBObjectProxy* entry) const = 0;
    virtual int loadObject(DBObject*& object) = 0;
    virtual DBObject* heldObject() const { return nullptr; }
    virtual const char* className() const = 0;
    virtual int writeBody(QVStream* stream, int64_t headerPosition) = 0;

    DBObjectProxy* entry() const { return entry_; }

protected:
    DBObjectProxy* entry_;
};

// Body still in the stream the index was read from (not owned).
class DBObjectProxyImpStream : public DBObjectProxyImp {
public:
    DBObjectProxyImpStream(DBObjectProxy* entry, QVStream* stream, int64_t bodyStart, int64_t bodyLength)
        : DBObjectProxyImp(entry), stream_(stream), bodyStart_(bodyStart), bodyLength_(bodyLength)
    {
    }
    DBObjectProxyImp* cloneFor(DBObjectProxy* entry) const override;
    int loadObject(DBObject*& object) override;
    const char* className() const override { return "DBObjectProxyImpStream"; }
    int writeBody(QVStream* stream, int64_t headerPosition) override;

    QVStream* stream() const { return stream_; }
    int64_t bodyStart() const { return bodyStart_; }
    int64_t bodyLength() const { return bodyLength_; }

private:
    QVStream* stream_;
    int64_t bodyStart_;
    int64_t bodyLength_;
};

// The loaded object (owned).
class DBObjectProxyImpObject : public DBObjectProxyImp {
public:
    DBObjectProxyImpObject(DBObjectProxy* entry, DBObject* object) : DBObjectProxyImp(entry), object_(object) {}
    DBObjectProxyImp* cloneFor(DBObjectProxy* entry) const override;
    int loadObject(DBObject*& object) override;
    DBObject* heldObject() const override { return object_.get(); }
    const char* className() const override { return "DBObjectProxyImpObject"; }
    int writeBody(QVStream* stream, int64_t headerPosition) override;

private:
    std::unique_ptr<DBObject> object_;
};

// A body produced on demand; clones for other databases share the source.
class DBObjectProxyImpIndirectStream : public DBObjectProxyImp {
public:
    DBObjectProxyImpIndirectStream(DBObjectProxy* entry, std::shared_ptr<ObjectBodySource> source)
        : DBObjectProxyImp(entry), source_(std::move(source))
    {
    }
    DBObjectProxyImp* cloneFor(DBObjectProxy* entry) const override;
    int loadObject(DBObject*& object) override;
    const char* className() const override { return "DBObjectProxyImpIndirectStream"; }
    int writeBody(QVStream* stream, int64_t headerPosition) override;

private:
    std::shared_ptr<ObjectBodySource> source_;
};

class DBObjectProxy : public DBNode {
public:
    DBObjectProxy(DB* db, const DBObjectHeader& header) : db_(db), header_(header) {}
    // A copy for another database: the header and a clone of the accessor.
    DBObjectProxy(const DBObjectProxy& other, DB* db);
    ~DBObjectProxy() override = default;

    // Both entries hold loaded objects and those are equal.
    virtual bool equals(const DBObjectProxy& other) const;
    // Loads the object once; later calls hand out the same object.
    virtual int load(DBObject*& object);
    int write(QVStream* stream);

    DB* db() const { return db_; }
    const DBObjectHeader& header() const { return header_; }
    DBObjectProxyImp* imp() const { return imp_.get(); }
    void setImp(DBObjectProxyImp* imp) { imp_.reset(imp); }

private:
    DB* db_;
    DBObjectHeader header_;
    std::unique_ptr<DBObjectProxyImp> imp_;
};

} // namespace Quorvel
