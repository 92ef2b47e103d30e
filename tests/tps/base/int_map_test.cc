#include "tps/base/int_map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace tps {
namespace {

template <typename Value>
void expect_same(const FlatIntMap<Value>& map, const std::map<int32_t, Value>& expected) {
  ASSERT_EQ(map.size(), expected.size());
  for (int32_t key = -6000; key < 31000; ++key) {
    const Value* found = map.find(key);
    const auto it = expected.find(key);
    ASSERT_EQ(found != nullptr, it != expected.end()) << key;
    if (found) {
      ASSERT_EQ(*found, it->second) << key;
    }
  }
}

// Against std::map, through growth, with negative numbers and runs of
// neighbouring keys (page numbers come in runs), overwrites and misses.
TEST(IntMap, AgreesWithAnOrderedMapThroughGrowthAndClear) {
  IntMap map;
  std::map<int32_t, int32_t> expected;
  std::mt19937 random(7);
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 20000; ++i) {
      const int32_t key = i % 3 == 0 ? -int32_t(random() % 5000) - 1 : int32_t(random() % 30000);
      const int32_t value = int32_t(random());
      EXPECT_EQ(map.put(key, value), expected.count(key) == 0);
      expected[key] = value;
    }
    expect_same(map, expected);
    map.clear();
    expected.clear();
    EXPECT_EQ(map.find(0), nullptr);
    EXPECT_EQ(map.size(), 0u);
  }
}

// Removals close the gaps in probe runs (a key behind a removed one stays
// findable, also where a run wraps past the table's end) and a table
// emptied down to a few keys shrinks and still finds them.
TEST(IntMap, RemovalsKeepEveryOtherKeyFindableThroughShrinking) {
  FlatIntMap<long> map;
  std::map<int32_t, long> expected;
  std::mt19937 random(11);
  for (int i = 0; i < 30000; ++i) {
    const int32_t key = i % 4 == 0 ? -int32_t(random() % 5000) - 1 : int32_t(random() % 30000);
    map.put(key, i);
    expected[key] = i;
  }
  for (int i = 0; i < 60000; ++i) {
    const int32_t key = int32_t(random() % 36000) - 6000;
    EXPECT_EQ(map.erase(key), expected.erase(key) == 1) << key;
    if (i % 20000 == 0) expect_same(map, expected);
  }
  expect_same(map, expected);
  // Down to a handful, then the table fills again.
  while (expected.size() > 5) {
    EXPECT_TRUE(map.erase(expected.begin()->first));
    expected.erase(expected.begin());
  }
  expect_same(map, expected);
  for (int32_t key = 0; key < 3000; ++key) {
    map.put(key, key);
    expected[key] = key;
  }
  expect_same(map, expected);
  EXPECT_FALSE(FlatIntMap<long>().erase(1));
}

}  // namespace
}  // namespace tps
