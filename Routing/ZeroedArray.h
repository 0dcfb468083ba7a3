#pragma once

#include "Utilities/Assert.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

namespace Routing {

// A fixed-size array whose values start as all-zero bytes, taken from calloc:
// a large block then comes straight from fresh pages of the kernel, so an
// array over every node of a country costs only the pages a query touches.
// Query objects are created per run in a forked child; a vector would write
// every entry first.
template <typename T> class ZeroedArray {
    static_assert(std::is_trivially_copyable_v<T>, "values are created as zero bytes");

public:
    ZeroedArray() = default;
    explicit ZeroedArray(std::size_t size)
        : values(static_cast<T*>(std::calloc(size == 0 ? 1 : size, sizeof(T)))), count(size) {
        ORVANE_ASSERT(values != nullptr,
                      "no memory for " << size << " values of " << sizeof(T) << " bytes");
    }

    T& operator[](std::size_t i) { return values.get()[i]; }
    const T& operator[](std::size_t i) const { return values.get()[i]; }
    std::size_t size() const { return count; }

    // Sets every value to zero bytes again.
    void clear() {
        if (count > 0)
            std::memset(static_cast<void*>(values.get()), 0, count * sizeof(T));
    }

private:
    struct Free {
        void operator()(T* pointer) const { std::free(pointer); }
    };
    std::unique_ptr<T, Free> values;
    std::size_t count = 0;
};

} // namespace Routing
