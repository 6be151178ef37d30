// The sort and search algorithms that every list template shares. They work
// on an array of items (normally pointers) with a compare function returning a
// negative number, 0 or a positive number.
#pragma once

#include <cstdint>
#include <utility>

namespace Data {

namespace detail {

// Sorts items[lo..hi]. Each partition step is the classic one with the middle
// item as pivot; the smaller side is sorted by recursion and the larger one by
// the loop, which leaves the result unchanged (the two sides are disjoint) and
// keeps the recursion depth logarithmic.
template <class Item, class Compare>
void QuickSortRange(Item* items, int32_t lo, int32_t hi, Compare& compare) {
    while (lo < hi) {
        Item pivot = items[lo + (hi - lo) / 2];
        int32_t i = lo;
        int32_t j = hi;
        do {
            while (compare(items[i], pivot) < 0) ++i;
            while (compare(items[j], pivot) > 0) --j;
            if (i <= j) {
                if (i != j) std::swap(items[i], items[j]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (j - lo < hi - i) {
            if (lo < j) QuickSortRange(items, lo, j, compare);
            lo = i;
        } else {
            if (i < hi) QuickSortRange(items, i, hi, compare);
            hi = j;
        }
    }
}

}  // namespace detail

// Sorts items[0..count-1]; equal items end in no defined (but a fixed) order.
template <class Item, class Compare>
void QuickSort(Item* items, int32_t count, Compare compare) {
    if (count <= 1) return;
    detail::QuickSortRange(items, 0, count - 1, compare);
}

// Binary search with compare(item, key). index receives the first position
// whose item is not below the key (the insertion point); the result tells
// whether that item equals the key. With equal keys the first one is found.
template <class Item, class Key, class Compare>
bool BinarySearch(const Key& key, const Item* items, int32_t count, int32_t& index, Compare compare) {
    int32_t lo = 0;
    int32_t hi = count - 1;
    while (hi >= lo) {
        int32_t mid = lo + (hi - lo) / 2;
        if (compare(items[mid], key) < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    index = lo;
    return lo < count && compare(items[lo], key) == 0;
}

// True when no item compares below its predecessor.
template <class Item, class Compare>
bool IsSorted(const Item* items, int32_t count, Compare compare) {
    for (int32_t i = 0; i + 1 < count; ++i)
        if (compare(items[i + 1], items[i]) < 0) return false;
    return true;
}

// The order of object IDs: unsigned 32-bit numbers.
inline int32_t CompareIds(uint32_t a, uint32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace Data
