#include "Utilities/InPlaceStack.h"

#include <gtest/gtest.h>

#include <vector>

// Last in, first out across the border between the elements in place and
// those beyond them, however deep it went before and whatever it held.
TEST(InPlaceStack, PopsInReverseAcrossItsInPlaceElements) {
    InPlaceStack<int, 4> stack;
    for (const int depth : {3, 4, 5, 11}) {
        SCOPED_TRACE(depth);
        for (int i = 0; i < depth; ++i)
            stack.push(i);
        std::vector<int> popped;
        while (!stack.empty())
            popped.push_back(stack.pop());
        std::vector<int> expected;
        for (int i = depth - 1; i >= 0; --i)
            expected.push_back(i);
        EXPECT_EQ(popped, expected);
    }
    stack.push(1);
    stack.push(2);
    EXPECT_EQ(stack.pop(), 2);
    stack.push(3);
    EXPECT_EQ(stack.pop(), 3);
    EXPECT_EQ(stack.pop(), 1);
    EXPECT_TRUE(stack.empty());
}
