/*
 * Builds and edits a flat, ordered table of named tags and fills it from a metadata block.
 * Initialisation allocates a first run of free entries and adds the start tag at index 0.
 * Additions append after removing any tag of the same name, and removals shift later tags down so
 * order is kept. Freeing marks the table unusable, so every later call answers TAG_TABLE_UNUSABLE.
 * readBlock drives BlockReader over the stream and passes each tag that its input fully backs to
 * tagTableAdd, stopping at the end tag.
 */
#include "format/container/TagTable.h"

#include "support/MetadataValue.h"
#include "support/QVBigEndian.h"
#include "support/QVStream.h"
#include "support/QVUtilException.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Quorvel {

namespace {

// Element counts are not trusted: values are read in pieces that start at this size and then
// follow what has arrived, so the buffer never outgrows twice the bytes the stream really
// delivered (or this first piece).
constexpr uint32_t FIRST_READ_PIECE = 4096;

// At most TAG_NAME_MAX characters are compared, so a name longer than that matches a stored name
// equal to its first TAG_NAME_MAX characters.
bool sameName(const std::string& stored, const char* name)
{
    return std::strncmp(stored.c_str(), name, TAG_NAME_MAX) == 0;
}

// Scans only the used slots in order and answers the index of the first match, or
// TAG_TABLE_FAILED.
int findByName(const TagTable* table, const char* name)
{
    for (int32_t i = 0; i < table->tagCount; ++i)
        if (sameName(table->entries[i].name, name))
            return i;
    return TAG_TABLE_FAILED;
}

// Reads big-endian fields from a stream, counting every byte it delivers once.
class BlockReader {
public:
    explicit BlockReader(QVStream& stream) : stream_(stream) {}

    int64_t consumed() const { return consumed_; }

    bool bytes(void* buffer, uint32_t length)
    {
        // A zero length makes no stream call; consumed counts what arrived even on a short read,
        // so the total stays exact when a read fails.
        const uint32_t got = length == 0 ? 0 : stream_.read(buffer, length);
        consumed_ += got;
        return got == length;
    }

    template <typename T> bool number(T& out)
    {
        uint8_t b[sizeof(T)];
        if (!bytes(b, sizeof(T)))
            return false;
        // For example, the bytes 01 02 give 258 for a uint16_t.
        out = static_cast<T>(loadBE(b, sizeof(T)));
        return true;
    }

    // A text up to and including its zero byte. Only the first keep characters are kept;
    // truncated tells whether there were more.
    bool text(std::string& out, size_t keep, bool& truncated)
    {
        out.clear();
        truncated = false;
        for (;;) {
            char c;
            // End of input before the zero byte fails; characters past keep are still consumed, so
            // the stream ends just after the zero byte.
            if (!bytes(&c, 1))
                return false;
            if (c == '\0')
                return true;
            if (out.size() < keep)
                out.push_back(c);
            else
                truncated = true;
        }
    }

    // count values of width bytes, turned from big-endian into machine order.
    bool values(std::vector<uint8_t>& out, uint32_t count, int width)
    {
        out.clear();
        // Computed in 64 bits so that count times width cannot wrap.
        uint64_t remaining = uint64_t(count) * uint32_t(width);
        while (remaining > 0) {
            // Each piece is at most the larger of the first size and what is already held, so the
            // buffer doubles: 3000 four-byte values (12000 bytes) arrive as 4096, 4096 and 3808
            // bytes.
            const uint32_t piece =
                static_cast<uint32_t>(std::min<uint64_t>(remaining, std::max<uint64_t>(FIRST_READ_PIECE, out.size())));
            const size_t at = out.size();
            out.resize(at + piece);
            if (!bytes(out.data() + at, piece))
                return false;
            remaining -= piece;
        }
        // Each group of width bytes is reversed in place; one-byte values need no change.
        if (width > 1)
            for (size_t at = 0; at < out.size(); at += width)
                std::reverse(out.begin() + at, out.begin() + at + width);
        return true;
    }

private:
    QVStream& stream_;
    int64_t consumed_ = 0;
};

} // namespace

int tagValueWidth(int32_t type)
{
    switch (type) {
    case METADATA_UINT8:
    case METADATA_SINT8: return 1;
    case METADATA_UINT16:
    case METADATA_SINT16: return 2;
    case METADATA_UINT32:
    case METADATA_SINT32:
    case METADATA_FLOAT32: return 4;
    case METADATA_FLOAT64: return 8;
    default: return 0;
    }
}

int tagTableInit(TagTable* table)
{
    if (table == nullptr)
        return TAG_TABLE_MISSING_ARGUMENT;
    // status stays -1 until the entries exist, so a failed allocation leaves a table that every
    // other function refuses.
    table->words[0] = 1;
    table->words[1] = 0;
    table->tagCount = 0;
    table->status = -1;
    try {
        table->entries.assign(TAG_TABLE_GROWTH, TagTableEntry{});
    } catch (const std::bad_alloc&) {
        table->entries.clear();
        table->capacity = 0;
        return TAG_TABLE_NO_MEMORY;
    }
    table->capacity = TAG_TABLE_GROWTH;
    table->status = 0;
    // The start tag becomes index 0; a negative code from adding it is passed on, otherwise 0.
    const int added = tagTableAddStartTag(table);
    return added < 0 ? added : 0;
}

int tagTableFree(TagTable* table)
{
    if (table == nullptr)
        return TAG_TABLE_MISSING_ARGUMENT;
    // Swapping with an empty vector gives the storage back, which clear would keep.
    std::vector<TagTableEntry>().swap(table->entries);
    table->tagCount = 0;
    table->capacity = 0;
    table->status = -1;
    return 0;
}

int tagTableStatus(const TagTable* table)
{
    return table == nullptr ? TAG_TABLE_MISSING_ARGUMENT : table->status;
}

int tagTableAdd(TagTable* table, const char* name, int32_t type, int32_t dimCount, const uint32_t* sizes,
                const void* values)
{
    if (table == nullptr || name == nullptr || sizes == nullptr || values == nullptr)
        return TAG_TABLE_MISSING_ARGUMENT;
    if (dimCount < 0 || dimCount > TAG_TABLE_MAX_DIMS)
        return TAG_TABLE_TOO_MANY_DIMS;
    if (table->status != 0)
        return TAG_TABLE_UNUSABLE;
    // Refused before anything changes, so an over-long name never removes a tag it merely
    // shares its first characters with.
    const size_t nameLength = std::strlen(name);
    if (nameLength == 0 || nameLength > size_t(TAG_NAME_MAX))
        return TAG_TABLE_FAILED;

    // Repeats until no tag of the name is left, so none remains when the new one is appended.
    while (tagTableRemoveByName(table, name) >= 0) {
    }

    // No dimensions give one element. Two 32-bit sizes cannot overflow 64 bits, and a product such
    // as 65536 x 65536 = 2^32 is refused.
    uint64_t elementCount = 1;
    for (int32_t d = 0; d < dimCount; ++d)
        elementCount *= sizes[d];
    if (elementCount > UINT32_MAX)
        return TAG_TABLE_NO_MEMORY;

    // The entry is built aside and moved in only at the end, so a failed allocation leaves no
    // partial tag in the table.
    TagTableEntry entry;
    try {
        entry.name.assign(name, nameLength);
        entry.type = type;
        entry.elementCount = static_cast<uint32_t>(elementCount);
        std::copy(sizes, sizes + dimCount, entry.dims);
        entry.dimCount = dimCount;
        // Texts are copied one by one, and a null pointer becomes an empty text; types of width 0
        // other than texts store no values.
        if (type == METADATA_STRING) {
            const auto* texts = static_cast<const char* const*>(values);
            entry.texts.reserve(elementCount);
            for (uint64_t k = 0; k < elementCount; ++k)
                entry.texts.emplace_back(texts[k] != nullptr ? texts[k] : "");
        } else if (const int width = tagValueWidth(type); width > 0) {
            const auto* bytes = static_cast<const uint8_t*>(values);
            entry.data.assign(bytes, bytes + elementCount * uint32_t(width));
        }
        if (table->tagCount == table->capacity) {
            table->entries.resize(table->entries.size() + TAG_TABLE_GROWTH);
            table->capacity += TAG_TABLE_GROWTH;
        }
    } catch (const std::bad_alloc&) {
        return TAG_TABLE_NO_MEMORY;
    }
    const int index = table->tagCount;
    table->entries[index] = std::move(entry);
    ++table->tagCount;
    // The index is counted after the removals above, so it can differ from the replaced tag's
    // index.
    return index;
}

int tagTableRemoveByName(TagTable* table, const char* name)
{
    if (table == nullptr || name == nullptr)
        return TAG_TABLE_MISSING_ARGUMENT;
    if (table->status != 0)
        return TAG_TABLE_UNUSABLE;
    const int index = findByName(table, name);
    if (index >= 0)
        tagTableRemoveAt(table, index);
    return index;
}

int tagTableRemoveAt(TagTable* table, int32_t index)
{
    if (table == nullptr)
        return TAG_TABLE_MISSING_ARGUMENT;
    if (table->status != 0)
        return TAG_TABLE_UNUSABLE;
    if (index < 0 || index >= table->tagCount)
        return TAG_TABLE_BAD_INDEX;
    auto& entries = table->entries;
    // Later tags move down one slot and keep their order; the vacated last used slot is reset to a
    // free entry.
    std::move(entries.begin() + index + 1, entries.begin() + table->tagCount, entries.begin() + index);
    entries[table->tagCount - 1] = TagTableEntry{};
    --table->tagCount;
    return 0;
}

int tagTableGetDims(const TagTable* table, const char* name, int32_t* dimCount, uint32_t* sizesOut)
{
    if (table == nullptr || name == nullptr || dimCount == nullptr || sizesOut == nullptr)
        return TAG_TABLE_MISSING_ARGUMENT;
    if (table->status != 0)
        return TAG_TABLE_UNUSABLE;
    const int index = findByName(table, name);
    if (index < 0)
        return TAG_TABLE_FAILED;
    const TagTableEntry& entry = table->entries[index];
    *dimCount = entry.dimCount;
    // Only dimCount sizes are written; the rest of sizesOut is left as it was.
    std::copy(entry.dims, entry.dims + entry.dimCount, sizesOut);
    return 0;
}

int tagTableAddStartTag(TagTable* table)
{
    const uint32_t size = 1;
    const uint16_t value = 1;
    // tagTableAdd copies the value, so pointing at locals is enough.
    return tagTableAdd(table, TAG_START_NAME, METADATA_UINT16, 1, &size, &value);
}

TagTable::TagTable()
{
    // Also throws when the start tag cannot be added.
    if (tagTableInit(this) != 0 || status != 0)
        throw QVUtilException(QV_STS_TAG_TABLE_UNUSABLE);
}

TagTable::~TagTable() { tagTableFree(this); }

int64_t TagTable::readBlock(QVStream& stream)
{
    if (status != 0)
        throw QVUtilException(QV_STS_TAG_TABLE_UNUSABLE);

    BlockReader in(stream);
    uint16_t version, reserved;
    // The block opens with two 16-bit words, the first of which is the version.
    if (!in.number(version) || !in.number(reserved))
        return TAG_TABLE_FAILED;
    if (static_cast<int16_t>(version) > TAG_BLOCK_VERSION)
        return TAG_TABLE_BAD_VERSION;

    std::string name;
    std::vector<uint8_t> data;
    std::vector<std::string> texts;
    try {
        for (;;) {
            uint32_t word, type, count, dimCount;
            bool nameTooLong;
            // Each tag is a 32-bit word, the name, then type, count, number of dimensions and that
            // many sizes; names longer than TAG_NAME_MAX are read through and flagged.
            if (!in.number(word) || !in.text(name, TAG_NAME_MAX, nameTooLong))
                return TAG_TABLE_FAILED;
            if (!in.number(type) || !in.number(count) || !in.number(dimCount))
                return TAG_TABLE_FAILED;
            if (dimCount > uint32_t(TAG_BLOCK_MAX_DIMS))
                return TAG_TABLE_BAD_BLOCK_DIMS;
            uint32_t sizes[TAG_BLOCK_MAX_DIMS] = {};
            uint64_t product = 1;
            for (uint32_t d = 0; d < dimCount; ++d) {
                if (!in.number(sizes[d]))
                    return TAG_TABLE_FAILED;
                // The product saturates at 2^32. Each step multiplies at most 2^32 by a 32-bit
                // size, which stays below 2^64, so ten sizes of 65536 give 2^32 and no overflow.
                product = std::min<uint64_t>(product * sizes[d], uint64_t(UINT32_MAX) + 1);
            }

            const int32_t tagType = static_cast<int32_t>(type);
            const int width = tagValueWidth(tagType);
            texts.clear();
            // Texts are read one by one with no length limit; types without a width read no value
            // bytes.
            if (tagType == METADATA_STRING) {
                // Each text needs at least its zero byte, so the list grows only with the input.
                for (uint32_t k = 0; k < count; ++k) {
                    bool cut;
                    if (!in.text(texts.emplace_back(), SIZE_MAX, cut))
                        return TAG_TABLE_FAILED;
                }
            } else if (!in.values(data, width > 0 ? count : 0, width)) {
                return TAG_TABLE_FAILED;
            }

            // The table takes the product of the sizes as the number of values: a tag whose
            // sizes ask for more values than it holds is passed over. Types without values in
            // the block still become that many values in the metadata, so their sizes may ask
            // for no more than the block has bytes so far.
            const bool valueless = width == 0 && tagType != METADATA_STRING;
            const bool backed = product <= count && (!valueless || product <= uint64_t(in.consumed()));
            if (!nameTooLong && !name.empty() && backed) {
                std::vector<const char*> textList;
                for (const std::string& t : texts)
                    textList.push_back(t.c_str());
                // tagTableAdd refuses null values, so valueless types pass this byte, and it
                // stores nothing for them.
                static const uint8_t none = 0;
                const void* values = tagType == METADATA_STRING ? static_cast<const void*>(textList.data())
                                     : width > 0               ? static_cast<const void*>(data.data())
                                                               : nullptr;
                // A refusal, for example of more than TAG_TABLE_MAX_DIMS dimensions, is ignored
                // and the parse goes on.
                tagTableAdd(this, name.c_str(), tagType, static_cast<int32_t>(dimCount), sizes,
                            values != nullptr ? values : &none);
            }

            // The end tag went through the same adding as any other tag, and the count returned
            // includes its bytes.
            if (!nameTooLong && name == TAG_END_NAME)
                return in.consumed();
        }
    } catch (const std::bad_alloc&) {
        // Tags added before the failure stay in the table.
        return TAG_TABLE_NO_MEMORY;
    }
}

} // namespace Quorvel
