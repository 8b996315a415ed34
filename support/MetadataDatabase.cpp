/*
 * Answers lookups over the implementation's multimap. get, find and contains all go through
 * firstOf, and the copy constructor duplicates the implementation so that copies share no records.
 */
#include "support/MetadataDatabase.h"

namespace Quorvel {

void MetadataDatabaseImpl::insert(const MetadataRecord& record)
{
    // The hint at upper_bound places the record after every record already held under that name.
    records_.emplace_hint(records_.upper_bound(record.name()), record.name(), record);
}

MetadataDatabase::MetadataDatabase() : impl_(std::make_unique<MetadataDatabaseImpl>()) {}

MetadataDatabase::MetadataDatabase(MetadataDatabaseImpl* impl) : impl_(impl) {}

MetadataDatabase::MetadataDatabase(const MetadataDatabase& other)
    : impl_(std::make_unique<MetadataDatabaseImpl>(*other.impl_))
{
}

MetadataDatabase::~MetadataDatabase() = default;

const MetadataRecord& MetadataDatabase::get(const char* key) const
{
    const auto first = firstOf(key);
    return first == impl_->records().end() ? impl_->nullRecord() : first->second;
}

bool MetadataDatabase::includesKeys(const MetadataDatabase& other) const
{
    const auto& mine = impl_->records();
    const auto& theirs = other.impl_->records();
    auto k1 = mine.begin();
    auto k2 = theirs.begin();
    // Walks both sorted key sequences at once: mine a, b, c against theirs a, c compares a=a, a<c,
    // b<c, c=c and ends true. A key of theirs below the current key of mine can no longer be
    // matched, so the walk returns false.
    while (k1 != mine.end() && k2 != theirs.end()) {
        if (k2->first < k1->first)
            return false;
        if (k1->first < k2->first)
            ++k1;
        else
            ++k2;
    }
    return k2 == theirs.end();
}

MetadataDatabaseIterator MetadataDatabase::begin() const { return MetadataDatabaseIterator(impl_->records().begin()); }

MetadataDatabaseIterator MetadataDatabase::end() const { return MetadataDatabaseIterator(impl_->records().end()); }

MetadataDatabaseIterator MetadataDatabase::find(const char* key) const
{
    return MetadataDatabaseIterator(firstOf(key));
}

MetadataDatabaseImpl::RecordMap::const_iterator MetadataDatabase::firstOf(const char* key) const
{
    // A null key searches for the empty key.
    const std::string wanted = key != nullptr ? key : "";
    const auto& records = impl_->records();
    // lower_bound reaches the first of several records with equal keys.
    const auto first = records.lower_bound(wanted);
    return first != records.end() && first->first == wanted ? first : records.end();
}

} // namespace Quorvel
