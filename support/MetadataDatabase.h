#pragma once
// Image metadata in memory: an ordered multimap from key text to record. Keys of the format's
// own metadata begin "IMAGE::", keys that hosts add begin "USER::".
#include "support/MetadataRecord.h"

#include <map>
#include <memory>
#include <string>

namespace Quorvel {

class TagTable;

class MetadataDatabaseImpl {
public:
    // Keys compare byte by byte; records under equal keys keep their insertion order.
    using RecordMap = std::multimap<std::string, MetadataRecord>;

    MetadataDatabaseImpl() = default;
    MetadataDatabaseImpl(const MetadataDatabaseImpl&) = default;
    MetadataDatabaseImpl& operator=(const MetadataDatabaseImpl&) = default;
    virtual ~MetadataDatabaseImpl() = default;

    // Stores the record under its name, after the records already held under that name.
    void insert(const MetadataRecord& record);

    // One record per tag between the start and end markers of a parsed metadata block. Lives
    // with the tag table in the format library, the only reader of metadata blocks.
    void addFromTagTable(const TagTable& table);

    const RecordMap& records() const { return records_; }
    const MetadataRecord& nullRecord() const { return nullRecord_; }

private:
    RecordMap records_;
    MetadataRecord nullRecord_;
};

class MetadataDatabaseIterator {
public:
    explicit MetadataDatabaseIterator(MetadataDatabaseImpl::RecordMap::const_iterator position)
        : position_(position)
    {
    }

    MetadataDatabaseIterator& operator++()
    {
        ++position_;
        return *this;
    }
    MetadataDatabaseIterator operator++(int)
    {
        MetadataDatabaseIterator before = *this;
        ++position_;
        return before;
    }
    const MetadataRecord& record() const { return position_->second; }
    bool operator==(const MetadataDatabaseIterator& other) const = default;

private:
    MetadataDatabaseImpl::RecordMap::const_iterator position_;
};

class MetadataDatabase {
public:
    // An empty database.
    MetadataDatabase();
    MetadataDatabase(const MetadataDatabase& other);
    MetadataDatabase& operator=(const MetadataDatabase&) = delete;
    virtual ~MetadataDatabase();

    // The first record stored under exactly key; the null record when there is none.
    const MetadataRecord& get(const char* key) const;
    bool contains(const char* key) const { return !get(key).isNull(); }
    // Every key of other is also a key of this database; values are not compared.
    bool includesKeys(const MetadataDatabase& other) const;

    MetadataDatabaseIterator begin() const;
    MetadataDatabaseIterator end() const;
    // The first record with exactly that key, else end().
    MetadataDatabaseIterator find(const char* key) const;

protected:
    // Takes the implementation, which subclasses create and fill.
    explicit MetadataDatabase(MetadataDatabaseImpl* impl);
    MetadataDatabaseImpl& impl() { return *impl_; }

private:
    MetadataDatabaseImpl::RecordMap::const_iterator firstOf(const char* key) const;

    std::unique_ptr<MetadataDatabaseImpl> impl_;
};

} // namespace Quorvel
