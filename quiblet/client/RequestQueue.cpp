/*
 * Keeps each of the twenty pool records in exactly one of two deques. Pending is cycled by
 * takeWork, which moves the taken record to the back. Parked takes finished, failed or passed-over
 * records at its front, while records never used stay at its back. find searches pending and then
 * only the in-use front of parked, so that split must hold. The view is a record outside the pool;
 * park updates it together with the matching pooled record.
 */
#include "quiblet/client/RequestQueue.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Quorvel {

namespace {

constexpr double SCALE_TOLERANCE = 1e-7;
constexpr double SIZE_TOLERANCE = 0.5;

struct Rect {
    double x, y, width, height;
};

// The negated comparisons also treat NaN sizes as empty. Example: {0,0,10,10} and {5,5,10,10} give
// {5,5,5,5}, while {10,0,5,5} only touches the first at an edge and gives the zero rectangle.
Rect intersect(const Rect& a, const Rect& b)
{
    const double left = std::max(a.x, b.x);
    const double top = std::max(a.y, b.y);
    const double right = std::min(a.x + a.width, b.x + b.width);
    const double bottom = std::min(a.y + a.height, b.y + b.height);
    if (!(right - left > 0.0) || !(bottom - top > 0.0))
        return {0.0, 0.0, 0.0, 0.0};
    return {left, top, right - left, bottom - top};
}

Rect scaled(const FetchGeometry& g, double factor)
{
    return {g.x * factor, g.y * factor, g.width * factor, g.height * factor};
}

bool covers(const Rect& r)
{
    return r.width >= 1.0 && r.height >= 1.0;
}

bool usableScale(double scale)
{
    return std::isfinite(scale) && scale > 0.0;
}

} // namespace

// Example: with a.scale 2, x and y may differ by up to 1.0; with a.scale 0.5, only by 0.25.
bool requestsMatch(const FetchGeometry& a, const FetchGeometry& b)
{
    const double half = a.scale / 2;
    return std::fabs(a.scale - b.scale) <= SCALE_TOLERANCE && std::fabs(a.width - b.width) <= SIZE_TOLERANCE &&
           std::fabs(a.height - b.height) <= SIZE_TOLERANCE && std::fabs(a.y - b.y) <= half &&
           std::fabs(a.x - b.x) <= half;
}

bool geometriesOverlap(const FetchGeometry& request, const FetchGeometry& view)
{
    // A view or request without a scale would divide by zero; it shows nothing.
    if (!usableScale(request.scale) || !usableScale(view.scale))
        return false;
    const Rect requestRect{request.x, request.y, request.width, request.height};
    const Rect viewRect{view.x, view.y, view.width, view.height};
    // Example: view {0,0,100,100} at scale 1 becomes {0,0,200,200} at a request's scale 2, and
    // meets request {50,50,10,10} in a full 10 by 10, so they overlap; either direction covering a
    // pixel is enough.
    const Rect viewAtRequest = intersect(scaled(view, request.scale / view.scale), requestRect);
    const Rect requestAtView = intersect(scaled(request, view.scale / request.scale), viewRect);
    return covers(viewAtRequest) || covers(requestAtView);
}

RequestQueue::RequestQueue(int32_t lastSequence) : sequenceCounter_(lastSequence)
{
    // All records start parked and unused; view_.done true makes viewDone() report true until
    // setView names a view.
    for (FetchRequest& record : pool_)
        parked_.push_back(&record);
    view_.done = true;
}

size_t RequestQueue::parkedInUseCount() const
{
    return size_t(std::count_if(parked_.begin(), parked_.end(), [](const FetchRequest* r) { return r->inUse; }));
}

FetchRequest* RequestQueue::find(const FetchGeometry& request, std::deque<FetchRequest*>** queue,
                                 size_t* index) const
{
    // The cast only lets the out argument point at a member deque; find itself changes nothing.
    auto* self = const_cast<RequestQueue*>(this);
    for (size_t i = 0; i < pending_.size(); ++i) {
        if (requestsMatch(pending_[i]->geometry, request)) {
            if (queue)
                *queue = &self->pending_;
            if (index)
                *index = i;
            return pending_[i];
        }
    }
    // Records that never held a request sit together at the back of parked.
    for (size_t i = 0; i < parked_.size() && parked_[i]->inUse; ++i) {
        if (requestsMatch(parked_[i]->geometry, request)) {
            if (queue)
                *queue = &self->parked_;
            if (index)
                *index = i;
            return parked_[i];
        }
    }
    return nullptr;
}

bool RequestQueue::overlapsView(const FetchGeometry& request) const
{
    return !viewSet_ || geometriesOverlap(request, view_.geometry);
}

int32_t RequestQueue::nextSequence()
{
    // Numbers stay positive for ever: after the largest one the count starts again at 1.
    sequenceCounter_ = sequenceCounter_ == std::numeric_limits<int32_t>::max() ? 1 : sequenceCounter_ + 1;
    return sequenceCounter_;
}

void RequestQueue::setView(const FetchGeometry& view)
{
    // The same view again keeps its done flag and attempts; any other view resets them so it is
    // fetched.
    if (viewSet_ && requestsMatch(view_.geometry, view))
        return;
    view_.geometry = view;
    view_.done = false;
    view_.attempts = 0;
    viewSet_ = true;
}

FetchRequest* RequestQueue::takeRecord()
{
    // Parked's back holds a never-used record while any remain, else the oldest parked one; with
    // nothing parked, all twenty are pending and the most recently queued is reused. Records only
    // move between the two deques, so they are never both empty here.
    std::deque<FetchRequest*>& from = parked_.empty() ? pending_ : parked_;
    FetchRequest* record = from.back();
    from.pop_back();
    return record;
}

void RequestQueue::queue(const FetchGeometry& request, bool reopen)
{
    std::deque<FetchRequest*>* queue = nullptr;
    size_t index = 0;
    FetchRequest* record = find(request, &queue, &index);
    if (record) {
        queue->erase(queue->begin() + std::ptrdiff_t(index));
        if (record->done && record->final) {
            if (!reopen) {
                parked_.push_front(record);
                return;
            }
            // Finished once, lacking again: a request of its own, with none of the old counts.
            const FetchGeometry geometry = record->geometry;
            // The sequence survives the reset, so sequenceFor still answers the number last given
            // for this region.
            const int32_t sequence = record->sequence;
            *record = FetchRequest{};
            record->geometry = geometry;
            record->sequence = sequence;
            record->inUse = true;
            pending_.push_back(record);
            return;
        }
        // Given up on answers that changed nothing: asked again, it is tried again, as the
        // host may answer better by now.
        record->done = false;
        pending_.push_back(record);
        return;
    }
    record = takeRecord();
    *record = FetchRequest{};
    record->geometry = request;
    record->inUse = true;
    pending_.push_back(record);
}

bool RequestQueue::findQueued(const FetchGeometry& request, bool& done) const
{
    const FetchRequest* record = find(request, nullptr, nullptr);
    if (record)
        done = record->done;
    return record != nullptr;
}

bool RequestQueue::givenUp(const FetchGeometry& request) const
{
    const FetchRequest* record = find(request, nullptr, nullptr);
    return record && record->done && !record->final;
}

int32_t RequestQueue::sequenceFor(const FetchGeometry* request) const
{
    if (!request)
        return sequenceCounter_;
    const FetchRequest* record = find(*request, nullptr, nullptr);
    return record ? record->sequence : 0;
}

bool RequestQueue::takeWork(FetchAttempt& attempt)
{
    while (!pending_.empty()) {
        FetchRequest* record = pending_.front();
        pending_.pop_front();
        // A done or out-of-view request leaves pending here and returns only when queued again;
        // each turn either returns or removes one record, so the loop ends.
        if (record->done || !overlapsView(record->geometry)) {
            parked_.push_front(record);
            continue;
        }
        attempt.geometry = record->geometry;
        // Example: the first take reports 0 prior attempts and leaves attempts at 1; the count
        // stops at the int32 maximum.
        attempt.priorAttempts = record->attempts;
        if (record->attempts < std::numeric_limits<int32_t>::max())
            ++record->attempts;
        pending_.push_back(record);
        return true;
    }
    return false;
}

void RequestQueue::park(const FetchGeometry& request, FetchEnd end)
{
    const bool done = end != FetchEnd::Failed;
    // The view and a queued record of the same geometry both take the outcome: a record left
    // pending would be taken again at once, for ever.
    if (viewSet_ && requestsMatch(view_.geometry, request)) {
        view_.done = done;
        view_.attempts = 0;
    }
    std::deque<FetchRequest*>* queue = nullptr;
    size_t index = 0;
    FetchRequest* record = find(request, &queue, &index);
    if (!record)
        return;
    // The record goes to parked's front, inside the in-use part that find and renumber walk.
    queue->erase(queue->begin() + std::ptrdiff_t(index));
    record->done = done;
    record->final = end == FetchEnd::Finished;
    // A request given up keeps its count, so queued again it is given up after one attempt
    // more unless that one gets further.
    if (end != FetchEnd::GivenUp)
        record->attempts = 0;
    parked_.push_front(record);
}

void RequestQueue::parkAfterFailure(const FetchGeometry& request)
{
    park(request, FetchEnd::Failed);
}

int32_t RequestQueue::noteRegionName(const FetchGeometry& request, uint64_t fingerprint)
{
    FetchRequest* record = find(request, nullptr, nullptr);
    if (!record)
        return 0;
    // Example: name F twice in a row on a numbered record returns 0, then 1; a different name
    // returns 0 and restarts the count. A record still at sequence 0 always restarts.
    if (record->sequence != 0 && record->lastName == fingerprint) {
        if (record->repeats < std::numeric_limits<int32_t>::max())
            ++record->repeats;
    } else {
        record->lastName = fingerprint;
        record->repeats = 0;
    }
    return record->repeats;
}

void RequestQueue::renumber(const FetchGeometry& request)
{
    for (FetchRequest* record : pending_)
        if (requestsMatch(record->geometry, request))
            record->sequence = nextSequence();
    for (FetchRequest* record : parked_) {
        // Stops at the first unused record, relying on unused records sitting only at the back.
        if (!record->inUse)
            break;
        if (requestsMatch(record->geometry, request))
            record->sequence = nextSequence();
    }
}

void RequestQueue::finish(const FetchGeometry& request, FetchEnd end)
{
    // Parking first puts the record where renumber looks, so it gets its new number.
    park(request, end);
    renumber(request);
}

} // namespace Quorvel
