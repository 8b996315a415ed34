#pragma once
// The client's cache of received tile and packet data of message-list documents: an
// open-addressing hash table keyed by (subband, block, packet) with a recency list, from which
// the oldest entries are evicted.
#include <cstdint>
#include <memory>
#include <vector>

namespace Quorvel {

class ImageReader;
class QVStream;

struct TileKey {
    static constexpr uint16_t kWholeTile = 0xFFFF;

    TileKey() = default;
    TileKey(uint16_t subband, uint16_t block) : subband(subband), block(block), packet(kWholeTile) {}
    TileKey(uint16_t subband, uint16_t block, uint16_t packet) : subband(subband), block(block), packet(packet) {}

    uint64_t packed() const { return (uint64_t(0x10000 | subband) << 32) | (uint32_t(block) << 16) | packet; }
    // 1 a tile key, 2 a packet key.
    int kind() const { return packet == kWholeTile ? 1 : 2; }
    bool operator==(const TileKey&) const = default;

    uint16_t subband = 0;
    uint16_t block = 0;
    uint16_t packet = 0;
};

class CachedValue {
public:
    virtual ~CachedValue() = default;
};

struct CachedTileBand {
    uint8_t header[16] = {};
    std::vector<uint8_t> data;
    float value = 0;
    bool empty = true;
};

class CachedTile : public CachedValue {
public:
    // A tile of a block without data has no band array.
    explicit CachedTile(uint32_t bandCount) : bands(bandCount) {}
    bool hasNoBands() const { return bands.empty(); }
    std::vector<CachedTileBand> bands;
};

class CachedPacket : public CachedValue {
public:
    explicit CachedPacket(uint32_t bandCount) : bands(bandCount) {}
    void setBand(uint32_t band, std::vector<uint8_t> data) { bands[band] = std::move(data); }
    std::vector<std::vector<uint8_t>> bands;
};

struct TileCacheSlot {
    int32_t next = -1;       // toward less recent
    int32_t previous = -1;   // toward more recent
    TileKey key;
    std::unique_ptr<CachedValue> value;
};

class TileCache {
public:
    enum ProbeMode : int { INSERT = 1, FIND = 2 };

    // Bucket count: the smallest prime above 2 x capacity (none above 99999: 0, and the cache
    // then holds nothing). budget -1: no limit.
    TileCache(uint32_t capacity, int64_t budget);
    TileCache(const TileCache&) = delete;
    TileCache& operator=(const TileCache&) = delete;

    // The slot index, or -1.
    int probe(const TileKey& key, int mode);
    void unlink(int slot);
    void pushFront(int slot);
    void evictOldest();

    // The value under key, made the most recent; null when absent.
    CachedValue* findAndTouch(const TileKey& key);
    // The value under key without changing its recency; null when absent.
    CachedValue* find(const TileKey& key);
    // Stores the value under key, replacing a value held under the same key; evicts the least
    // recent entries as the capacity and the budget require. False (value dropped) when no
    // slot can be had.
    bool insert(const TileKey& key, std::unique_ptr<CachedValue> value);

    uint32_t count() const { return count_; }
    uint32_t capacity() const { return capacity_; }
    uint32_t bucketCount() const { return bucketCount_; }
    uint64_t bytesInUse() const { return bytesInUse_; }
    uint64_t budget() const { return budget_; }
    int mostRecent() const { return head_; }
    int leastRecent() const { return tail_; }

private:
    int32_t newSlot(const TileKey& key, uint32_t bucket);

    uint32_t count_ = 0;
    uint32_t capacity_;
    uint64_t bytesInUse_ = 0;
    uint64_t budget_ = 0;
    uint32_t bucketCount_ = 0;
    std::vector<int32_t> buckets_;             // slot index per bucket, -1 empty
    std::vector<TileCacheSlot> slots_;
    int32_t head_ = -1;
    int32_t tail_ = -1;
    std::vector<uint32_t> bucketOfSlot_;
};

// Stores the tiles and packets of an answer message list in the cache: 0, or 32001 when the
// answer does not read as a message list, or carries band records other than the image's.
int storeResponse(QVStream& response, ImageReader& reader, TileCache& cache);
int storeResponse(QVStream& response, uint32_t bandCount, TileCache& cache);

} // namespace Quorvel
