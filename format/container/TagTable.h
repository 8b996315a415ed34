#pragma once
// The metadata block of an image and the flat tag table it is parsed into. A block is a short
// header and a sequence of typed, named tags ending with the tag "IMAGE::EOM"; all its integers
// are big-endian.
#include <cstdint>
#include <string>
#include <vector>

namespace Quorvel {

class QVStream;

// Thrown when a table cannot be made or is used after it was freed.
constexpr int32_t QV_STS_TAG_TABLE_UNUSABLE = 5001;

// Results of the table functions (0 or an index on success).
enum : int {
    TAG_TABLE_FAILED = -1, // short read, no such tag, or a name too long
    TAG_TABLE_NO_MEMORY = -3,
    TAG_TABLE_UNUSABLE = -4,
    TAG_TABLE_BAD_VERSION = -5,
    TAG_TABLE_MISSING_ARGUMENT = -6,
    TAG_TABLE_TOO_MANY_DIMS = -7,
    TAG_TABLE_BAD_BLOCK_DIMS = -8,
    TAG_TABLE_BAD_INDEX = -9,
};

constexpr int TAG_NAME_MAX = 100;       // characters of a name, without its zero byte
constexpr int TAG_BLOCK_MAX_DIMS = 10;  // dimensions a tag of a block may declare
constexpr int TAG_TABLE_MAX_DIMS = 2;   // dimensions the table keeps
constexpr int TAG_TABLE_GROWTH = 100;   // entries added whenever the table is full
constexpr int16_t TAG_BLOCK_VERSION = 1;
constexpr const char* TAG_START_NAME = "IMAGE::SOM";
constexpr const char* TAG_END_NAME = "IMAGE::EOM";

struct TagTableEntry {
    std::string name; // empty: free entry
    int32_t type = 0;
    uint32_t elementCount = 0;
    uint32_t dims[TAG_BLOCK_MAX_DIMS] = {};
    int32_t dimCount = 0;
    std::vector<uint8_t> data;      // elementCount values of the type's width, machine order
    std::vector<std::string> texts; // elementCount texts (type 5)

    bool isFree() const { return name.empty(); }
};

// The table; made usable by its constructor and freed by its destructor. The free functions
// below work on it as on a plain structure.
class TagTable {
public:
    // Throws QVUtilException QV_STS_TAG_TABLE_UNUSABLE when the table cannot be made.
    TagTable();
    ~TagTable();
    TagTable(const TagTable&) = delete;
    TagTable& operator=(const TagTable&) = delete;

    // Parses a metadata block from the stream's position into the table: the number of bytes
    // consumed, or a negative code. Tags the table refuses are passed over. Throws
    // QV_STS_TAG_TABLE_UNUSABLE on a freed table.
    int64_t readBlock(QVStream& stream);

    uint16_t words[2] = {1, 0};
    int32_t tagCount = 0;
    int32_t capacity = 0;
    int32_t status = -1; // 0 usable, -1 unusable
    std::vector<TagTableEntry> entries;
};

// Width in bytes of one value of a tag type; 0 for texts and types that carry no values.
int tagValueWidth(int32_t type);

int tagTableInit(TagTable* table);
int tagTableFree(TagTable* table);
int tagTableStatus(const TagTable* table);
// Adds a tag, replacing every tag of the same name, and answers its index. values holds the
// product of the sizes (1 without dimensions) values of the type's width or, for texts, as
// many const char* texts, each element its own.
int tagTableAdd(TagTable* table, const char* name, int32_t type, int32_t dimCount, const uint32_t* sizes,
                const void* values);
int tagTableRemoveByName(TagTable* table, const char* name);
int tagTableRemoveAt(TagTable* table, int32_t index);
// sizesOut must have room for TAG_BLOCK_MAX_DIMS sizes.
int tagTableGetDims(const TagTable* table, const char* name, int32_t* dimCount, uint32_t* sizesOut);
int tagTableAddStartTag(TagTable* table);

} // namespace Quorvel
