#pragma once

#include <cstddef>
#include <vector>

// A stack whose first `inPlaceCount` elements live in the object itself:
// for work that is nearly always shallow (a shortcut's unpacking, say), so
// that it allocates nothing unless it runs deep.
template <typename T, std::size_t inPlaceCount = 64> class InPlaceStack {
public:
    bool empty() const { return count == 0; }
    void push(const T& value) {
        if (count < inPlaceCount)
            inPlace[count] = value;
        else
            beyond.push_back(value);
        ++count;
    }
    T pop() {
        --count;
        if (count < inPlaceCount)
            return inPlace[count];
        const T value = beyond.back();
        beyond.pop_back();
        return value;
    }

private:
    T inPlace[inPlaceCount];
    std::vector<T> beyond;
    std::size_t count = 0;
};
