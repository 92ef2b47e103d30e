#include "tps/base/small_bytes.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace tps {
namespace {

using Bytes8 = SmallBytes<8>;

std::vector<uint8_t> counted(size_t n) {
  std::vector<uint8_t> bytes(n);
  std::iota(bytes.begin(), bytes.end(), uint8_t(1));
  return bytes;
}

std::vector<uint8_t> contents(const Bytes8& b) {
  return {b.begin(), b.end()};
}

// Lengths on both sides of what fits inside, each through every way a
// string gets its bytes and moves on.
TEST(SmallBytesTest, KeepsItsBytesWhetherHeldInsideOrOnTheHeap) {
  for (size_t n : {0u, 1u, 8u, 9u, 70u}) {
    SCOPED_TRACE(n);
    const std::vector<uint8_t> expected = counted(n);
    Bytes8 b;
    b.assign(expected.data(), expected.data() + n);
    EXPECT_EQ(contents(b), expected);

    Bytes8 copy(b);
    const std::vector<uint8_t> before(12, 0xEE);
    Bytes8 assigned;
    assigned.assign(before.data(), before.data() + before.size());
    assigned = b;
    Bytes8 moved(std::move(copy));
    EXPECT_EQ(contents(assigned), expected);
    EXPECT_EQ(contents(moved), expected);
    EXPECT_TRUE(copy.empty());

    // Growing keeps what was there and zeroes the rest.
    moved.resize(n + 10);
    std::vector<uint8_t> grown = expected;
    grown.resize(n + 10);
    EXPECT_EQ(contents(moved), grown);
    moved.resize(1);
    moved.resize(4);
    EXPECT_EQ(contents(moved), (std::vector<uint8_t>{grown[0], 0, 0, 0}));
  }
}

}  // namespace
}  // namespace tps
