#pragma once
// A fixed-length array whose pages are allocated when an element of theirs is first made, so
// that an array sized for the most a block store may ever hold costs memory only for what it
// holds. Elements of a new page are default-constructed.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace Quorvel {

template <class T, unsigned PageBits = 8> class PagedArray {
public:
    static constexpr uint32_t kPageLength = uint32_t(1) << PageBits;

    // Drops every page and sizes the array; false when the page table cannot be allocated.
    bool reset(uint32_t length)
    {
        pages_.reset();
        length_ = 0;
        pageCount_ = 0;
        madeElements_ = 0;
        const uint32_t pageCount = uint32_t((uint64_t(length) + kPageLength - 1) >> PageBits);
        if (pageCount != 0) {
            pages_.reset(new (std::nothrow) std::unique_ptr<T[]>[pageCount]);
            if (!pages_)
                return false;
        }
        length_ = length;
        pageCount_ = pageCount;
        return true;
    }

    uint32_t length() const { return length_; }

    // The element, its page allocated first when needed; null outside the array or when the page
    // cannot be allocated.
    T* make(uint32_t index)
    {
        if (index >= length_)
            return nullptr;
        std::unique_ptr<T[]>& page = pages_[index >> PageBits];
        if (!page) {
            const uint32_t first = index & ~(kPageLength - 1);
            const uint32_t count = length_ - first < kPageLength ? length_ - first : kPageLength;
            page.reset(new (std::nothrow) T[count]);
            if (!page)
                return nullptr;
            madeElements_ += count;
        }
        return &page[index & (kPageLength - 1)];
    }

    // The element, or null outside the array or when its page was never made.
    T* find(uint32_t index) const
    {
        if (index >= length_)
            return nullptr;
        const std::unique_ptr<T[]>& page = pages_[index >> PageBits];
        return page ? &page[index & (kPageLength - 1)] : nullptr;
    }

    // An element whose page the caller knows to be made.
    T& operator[](uint32_t index) const { return pages_[index >> PageBits][index & (kPageLength - 1)]; }

    // Bytes of the page table and of the pages made so far.
    size_t allocatedBytes() const
    {
        return size_t(pageCount_) * sizeof(std::unique_ptr<T[]>) + size_t(madeElements_) * sizeof(T);
    }

private:
    std::unique_ptr<std::unique_ptr<T[]>[]> pages_;
    uint32_t length_ = 0;
    uint32_t pageCount_ = 0;
    uint64_t madeElements_ = 0;
};

} // namespace Quorvel
