#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace Selection {

// Rearranges [first, last) like std::nth_element: the element of rank
// `kth` in its place, none after it less, none before it greater. Floyd and
// Rivest's algorithm: it first places the kth element of a small sample
// around position kth, so the one partition of the whole range around that
// pivot leaves little to do; it needs about n + min(k, n - k) comparisons
// where introselect needs 2 to 3 n, and the builds that split ranges at
// their middles spend most of their time here.
template <typename T, typename LESS> void select(T* first, T* last, T* kth, LESS less) {
    std::ptrdiff_t left = 0;
    std::ptrdiff_t right = last - first - 1;
    const std::ptrdiff_t k = kth - first;
    if (k < 0 || k > right)
        return;
    while (right > left) {
        if (right - left > 600) {
            const double n = static_cast<double>(right - left + 1);
            const double i = static_cast<double>(k - left + 1);
            const double z = std::log(n);
            const double s = 0.5 * std::exp(2.0 * z / 3.0);
            const double sd = 0.5 * std::sqrt(z * s * (n - s) / n) * (i < n / 2 ? -1.0 : 1.0);
            const auto newLeft = std::max(
                left, static_cast<std::ptrdiff_t>(static_cast<double>(k) - i * s / n + sd));
            const auto newRight = std::min(
                right, static_cast<std::ptrdiff_t>(static_cast<double>(k) + (n - i) * s / n + sd));
            select(first + newLeft, first + newRight + 1, first + k, less);
        }
        const T pivot = first[k];
        std::ptrdiff_t i = left;
        std::ptrdiff_t j = right;
        std::swap(first[left], first[k]);
        if (less(pivot, first[right]))
            std::swap(first[right], first[left]);
        while (i < j) {
            std::swap(first[i], first[j]);
            ++i;
            --j;
            while (less(first[i], pivot))
                ++i;
            while (less(pivot, first[j]))
                --j;
        }
        if (!less(first[left], pivot) && !less(pivot, first[left])) {
            std::swap(first[left], first[j]);
        } else {
            ++j;
            std::swap(first[j], first[right]);
        }
        if (j <= k)
            left = j + 1;
        if (k <= j)
            right = j - 1;
    }
}

} // namespace Selection
