/*
 * Implements the three body accessors behind an index entry, and the entry's load and write. A
 * stream accessor reads or copies the body where it was listed and restores the stream's position
 * afterwards. An object accessor holds the loaded object and writes it through the database's
 * writer. An indirect accessor renders its source into a memory stream to load, or straight into
 * the output to write. A successful load replaces the accessor with an object accessor, so the
 * body is parsed at most once. Write emits the header with a placeholder length and patches it
 * once the body's size is known.
 */
#include "format/container/DBObjectProxy.h"

#include "format/container/ContainerStatus.h"
#include "format/container/EmbeddedImageObject.h"
#include "format/container/OndrilDB.h"
#include "support/QVDynamicMemStream.h"
#include "support/QVStreamUtils.h"

#include <memory>
#include <new>

namespace Quorvel {

namespace {

// Creates the object of the header's kind and its body reader, or 2010.
int createObjectAndReader(DB* db, const DBObjectHeader& header, std::unique_ptr<DBObject>& object,
                          std::unique_ptr<DBObjectReader>& reader)
{
    object.reset(db->createObject(header));
    if (!object)
        return DB_STS_NO_TYPE;
    // The reader is made for the object it will fill, so the object has to exist first.
    reader.reset(db->createReader(object.get()));
    if (!reader)
        return DB_STS_NO_TYPE;
    return 0;
}

} // namespace

DBObjectProxyImp* DBObjectProxyImpStream::cloneFor(DBObjectProxy* entry) const
{
    return new (std::nothrow) DBObjectProxyImpStream(entry, stream_, bodyStart_, bodyLength_);
}

int DBObjectProxyImpStream::loadObject(DBObject*& out)
{
    std::unique_ptr<DBObject> object;
    std::unique_ptr<DBObjectReader> reader;
    int status = createObjectAndReader(entry_->db(), entry_->header(), object, reader);
    if (status != 0)
        return status;
    // The stream is shared with the listing, so its position is saved here and restored after the
    // body is read.
    const int64_t position = stream_->tell();
    if (position < 0)
        return DB_STS_POSITION;
    status = stream_->seek(bodyStart_, QV_SEEK_BEG);
    if (status != 0)
        return status;
    status = reader->read(stream_, bodyLength_);
    // The seek back runs even when the read failed; a read error takes precedence over a failed
    // seek.
    const int back = stream_->seek(position, QV_SEEK_BEG);
    if (status != 0)
        return status;
    if (back != 0)
        return back;
    out = object.release();
    return 0;
}

int DBObjectProxyImpStream::writeBody(QVStream* stream, int64_t)
{
    const int64_t position = stream_->tell();
    if (position < 0)
        return DB_STS_POSITION;
    int status = stream_->seek(bodyStart_, QV_SEEK_BEG);
    if (status != 0)
        return status;
    // The body is copied byte for byte from its listed place without being parsed.
    status = copyStreamBytes(stream, stream_, bodyLength_);
    const int back = stream_->seek(position, QV_SEEK_BEG);
    return status != 0 ? status : back;
}

DBObjectProxyImp* DBObjectProxyImpObject::cloneFor(DBObjectProxy* entry) const
{
    // An empty holder clones to an empty holder; null is returned only when a held object fails to
    // clone.
    DBObject* copy = object_ ? object_->clone() : nullptr;
    if (object_ && copy == nullptr)
        return nullptr;
    DBObjectProxyImp* imp = new (std::nothrow) DBObjectProxyImpObject(entry, copy);
    if (imp == nullptr)
        delete copy;
    return imp;
}

int DBObjectProxyImpObject::loadObject(DBObject*& object)
{
    // Hands out the held object without giving up ownership; it stays owned by this accessor.
    object = object_.get();
    return 0;
}

int DBObjectProxyImpObject::writeBody(QVStream* stream, int64_t)
{
    std::unique_ptr<DBObjectWriter> writer(entry_->db()->createWriter(object_.get()));
    if (!writer)
        return DB_STS_NO_TYPE;
    return writer->write(stream);
}

DBObjectProxyImp* DBObjectProxyImpIndirectStream::cloneFor(DBObjectProxy* entry) const
{
    return new (std::nothrow) DBObjectProxyImpIndirectStream(entry, source_);
}

int DBObjectProxyImpIndirectStream::loadObject(DBObject*& out)
{
    std::unique_ptr<QVStream> memory(newMemoryStream());
    if (!memory)
        return DB_STS_POSITION;
    int status = source_->write(memory.get());
    if (status != 0)
        return status;
    // The memory stream's position after rendering is the body length handed to the reader.
    const int64_t size = memory->tell();
    if (size < 0)
        return DB_STS_WRITE;
    if (memory->seek(0, QV_SEEK_BEG) != 0)
        return DB_STS_WRITE;
    std::unique_ptr<DBObject> object;
    std::unique_ptr<DBObjectReader> reader;
    status = createObjectAndReader(entry_->db(), entry_->header(), object, reader);
    if (status != 0)
        return status;
    status = reader->read(memory.get(), size);
    if (status != 0)
        return status;
    // The body was read from a stream that dies here: no window into it may survive.
    if (auto* embedded = dynamic_cast<EmbeddedImageObject*>(object.get()))
        embedded->source = nullptr;
    memory->close();
    out = object.release();
    return 0;
}

int DBObjectProxyImpIndirectStream::writeBody(QVStream* stream, int64_t headerPosition)
{
    // The source learns where its entry's header sits in the output before it produces the body.
    source_->setHeaderPosition(headerPosition);
    return source_->write(stream);
}

DBObjectProxy::DBObjectProxy(const DBObjectProxy& other, DB* db) : db_(db), header_(other.header_)
{
    // A failed clone leaves the copy with no accessor, and load and write then answer 2009.
    if (other.imp_)
        imp_.reset(other.imp_->cloneFor(this));
}

bool DBObjectProxy::equals(const DBObjectProxy& other) const
{
    // Entries that are not yet loaded never compare equal, even when both refer to the same stream
    // body.
    const DBObject* mine = imp_ ? imp_->heldObject() : nullptr;
    const DBObject* theirs = other.imp_ ? other.imp_->heldObject() : nullptr;
    return mine != nullptr && theirs != nullptr && mine->equals(*theirs);
}

int DBObjectProxy::load(DBObject*& object)
{
    object = nullptr;
    if (!imp_)
        return DB_STS_NOT_FOUND;
    // Once an entry is loaded, the same object is returned without reading again.
    if (DBObject* held = imp_->heldObject()) {
        object = held;
        return 0;
    }
    DBObject* loaded = nullptr;
    const int status = imp_->loadObject(loaded);
    if (status != 0)
        return status;
    DBObjectProxyImp* holder = new (std::nothrow) DBObjectProxyImpObject(this, loaded);
    if (holder == nullptr) {
        delete loaded;
        return DB_STS_NO_MEMORY;
    }
    // Replacing the accessor destroys the old stream or indirect accessor. The new holder owns the
    // object, and the caller gets a non-owning pointer.
    imp_.reset(holder);
    object = loaded;
    return 0;
}

int DBObjectProxy::write(QVStream* stream)
{
    if (!imp_)
        return DB_STS_NOT_FOUND;
    // The header's start is passed to the body writer, which indirect sources use.
    const int64_t headerPosition = stream->tell();
    if (headerPosition < 0)
        return DB_STS_WRITE;
    int64_t placeholder = 0;
    int status = header_.write(stream, placeholder);
    if (status != 0)
        return status;
    // The length is measured from the end of the header to the end of the body; a header ending at
    // 120 and a body ending at 420 patches in 300.
    const int64_t bodyStart = stream->tell();
    if (bodyStart < 0)
        return DB_STS_WRITE;
    status = imp_->writeBody(stream, headerPosition);
    if (status != 0)
        return status;
    const int64_t end = stream->tell();
    if (end < 0)
        return DB_STS_WRITE;
    return header_.patchLength(stream, placeholder, end - bodyStart);
}

} // namespace Quorvel
