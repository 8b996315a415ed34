#pragma once
// The regions a Quiblet decoder has been asked for, remembered in a fixed pool of twenty
// records so that a host polling many regions cannot grow it, plus the view the host shows:
// the fetch worker takes the first request that overlaps the view, and gives each attempt a
// sequence number through which the host learns that it is worth reading again.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace Quorvel {

// Region and magnification of a request, in pixels of its own resolution level: the first
// five fields of the host's ImageRequest.
struct FetchGeometry {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
    double scale = 0.0;
};

struct FetchRequest {
    FetchGeometry geometry;
    bool done = false;        // needs no more fetching: complete, or given up
    bool final = false;       // done for good; a request given up is fetched again when queued again
    int32_t attempts = 0;     // how often the worker has taken it
    int32_t sequence = 0;     // the last number given to it; 0 until then
    bool inUse = false;       // has held a request
    uint64_t lastName = 0;    // fingerprint of the last region item name asked for it
    int32_t repeats = 0;      // consecutive attempts that asked for that same name again
};

// Scales within 1e-7, width and height within half a pixel, x and y within half the first
// geometry's scale.
bool requestsMatch(const FetchGeometry& a, const FetchGeometry& b);

// Whether the two rectangles, each brought to the other's scale, intersect in at least one
// pixel in both directions. Geometries without a usable scale overlap nothing.
bool geometriesOverlap(const FetchGeometry& request, const FetchGeometry& view);

// How an attempt leaves a request: failed (fetched again once queued again), given up (done,
// but fetched again once queued again, as the host may answer better by then) or finished
// (done for good: complete, or not to be fetched at all).
enum class FetchEnd { Failed, GivenUp, Finished };

// What the worker takes for one attempt.
struct FetchAttempt {
    FetchGeometry geometry;
    int32_t priorAttempts = 0;
};

// Not locked: the fetch worker guards it with its queue mutex.
class RequestQueue {
public:
    static constexpr unsigned POOL_SIZE = 20;

    // lastSequence: the number counted from (0 for a new decoder).
    explicit RequestQueue(int32_t lastSequence = 0);
    RequestQueue(const RequestQueue&) = delete;
    RequestQueue& operator=(const RequestQueue&) = delete;

    // Mode 0: the region the host shows. Until the host names one, every request counts as in
    // view, so the first overview request is fetched.
    void setView(const FetchGeometry& view);
    // Other modes: a matching record moves to the end of pending (or, when finished, to the
    // front of parked; one given up is no longer done); a new request takes a record,
    // forgetting the oldest parked request or, with every record pending, the most recently
    // queued one. reopen: the region of a finished request is no longer whole (the settings ask
    // more of it, or its data were evicted), so it is fetched afresh.
    void queue(const FetchGeometry& request, bool reopen = false);

    // True when a record matches; done receives its done flag.
    bool findQueued(const FetchGeometry& request, bool& done) const;
    // Whether the matching record's last attempt gave it up (and it was not queued since).
    bool givenUp(const FetchGeometry& request) const;
    // The first matching record's sequence number, 0 for none; the counter for null.
    int32_t sequenceFor(const FetchGeometry* request) const;

    // The first pending request that is not done and overlaps the view, moved to the end of
    // pending with its attempt counted; records passed over are parked. False when none.
    bool takeWork(FetchAttempt& attempt);

    // A failed level pass: the request is fetched again only when the host queues it again.
    void parkAfterFailure(const FetchGeometry& request);
    // Counts how often in a row the request asked for the same region item; returns the count
    // (0 when the name is new or no record matches).
    int32_t noteRegionName(const FetchGeometry& request, uint64_t fingerprint);
    // Status 0 and not done: new sequence numbers for every matching record.
    void renumber(const FetchGeometry& request);
    // A failed pass, or a request given up or finished: the view and the matching record take
    // the outcome and are not fetched again until queued again; then new sequence numbers.
    void finish(const FetchGeometry& request, FetchEnd end);

    const FetchGeometry& view() const { return view_.geometry; }
    bool viewDone() const { return view_.done; }
    bool viewSet() const { return viewSet_; }
    size_t pendingCount() const { return pending_.size(); }
    size_t parkedInUseCount() const;

private:
    // The first record matching the geometry, pending first, then parked; its queue and
    // position through the out arguments. Null when none.
    FetchRequest* find(const FetchGeometry& request, std::deque<FetchRequest*>** queue, size_t* index) const;
    FetchRequest* takeRecord();
    void park(const FetchGeometry& request, FetchEnd end);
    int32_t nextSequence();
    bool overlapsView(const FetchGeometry& request) const;

    std::deque<FetchRequest*> pending_;
    std::deque<FetchRequest*> parked_;
    std::array<FetchRequest, POOL_SIZE> pool_{};
    FetchRequest view_;
    bool viewSet_ = false;
    int32_t sequenceCounter_ = 0;
};

} // namespace Quorvel
