// Sorting with comparators that may ask the host. A host's collation can fail; a failure must
// not unwind through a sort (the sort would leave the items half moved), and an answer that is
// not a consistent order must not take any sort outside its items. So the comparison's failure
// is recorded in the context's sort-error slot and the pair counts as equal, later pairs are
// not asked about, and the code is raised once the sort is over. The sort itself is a plain
// merge sort whose every access is bounded by the item count, whatever the comparator answers.
#pragma once
#include <cstdint>
#include <vector>

#include "core/exception.h"
#include "core/globals.h"

namespace zol {

// compare(a, b) -> negative, 0 or positive; it may throw. Stable.
template <class T, class Compare>
void GuardedSort(ZOLGlobals* context, T* items, uint32_t count, Compare&& compare) {
  context->sortError = 0;
  auto less = [&](const T& a, const T& b) noexcept {
    if (context->sortError) return false;
    try {
      return compare(a, b) < 0;
    } catch (const ZOLException& e) {
      context->sortError = e.code ? e.code : kErrGen;
    } catch (...) {
      context->sortError = kErrGen;
    }
    return false;
  };
  if (count > 1) {
    std::vector<T> scratch(items, items + count);
    // Bottom-up: runs of width w in `from` merge into `to`.
    T* from = items;
    T* to = scratch.data();
    for (uint64_t width = 1; width < count; width *= 2) {
      for (uint64_t lo = 0; lo < count; lo += 2 * width) {
        const uint64_t mid = lo + width < count ? lo + width : count;
        const uint64_t hi = lo + 2 * width < count ? lo + 2 * width : count;
        uint64_t i = lo, j = mid, k = lo;
        while (i < mid && j < hi) to[k++] = less(from[j], from[i]) ? from[j++] : from[i++];
        while (i < mid) to[k++] = from[i++];
        while (j < hi) to[k++] = from[j++];
      }
      T* swap = from;
      from = to;
      to = swap;
    }
    if (from != items)
      for (uint32_t k = 0; k < count; ++k) items[k] = from[k];
  }
  const uint32_t failure = context->sortError;
  context->sortError = 0;
  if (failure) Throw(failure);
}

}  // namespace zol
