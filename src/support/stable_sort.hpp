// A stable sort that builds warning-free with g++ and clang alike.
//
// std::stable_sort takes its scratch buffer through std::get_temporary_buffer, which libstdc++ 12
// marks deprecated; under clang with -Werror that stops the build. Sorting positions with ties
// broken by position gives the same order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <utility>
#include <vector>

namespace vesk::support {

template <class T, class Less>
void stable_sort(std::vector<T>& items, Less less) {
  std::vector<std::size_t> order(items.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (less(items[a], items[b])) return true;
    if (less(items[b], items[a])) return false;
    return a < b;
  });
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (const std::size_t i : order) sorted.push_back(std::move(items[i]));
  items = std::move(sorted);
}

}  // namespace vesk::support
