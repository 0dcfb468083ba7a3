#pragma once

#include <cassert>
#include <cstddef>
#include <vector>

// A read-only window on a contiguous array that someone else owns: a vector
// or a region of a mapped file. Graph code reads its arrays through views so
// that the same code runs on a freshly built graph and on a mapped one.
template <typename T> class ArrayView {
public:
    ArrayView() = default;
    ArrayView(const T* data, std::size_t size) : first(data), count(size) {}
    template <typename A>
    ArrayView(const std::vector<T, A>& values) : first(values.data()), count(values.size()) {}

    const T& operator[](std::size_t i) const {
        assert(i < count);
        return first[i];
    }
    const T* data() const { return first; }
    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    const T* begin() const { return first; }
    const T* end() const { return first + count; }

private:
    const T* first = nullptr;
    std::size_t count = 0;
};
