#include "tps/base/page_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace tps {
namespace {

struct Block {
  uint8_t* at;
  size_t bytes;
  uint8_t fill;
};

bool intact(const Block& b) {
  return std::all_of(b.at, b.at + b.bytes, [&](uint8_t c) { return c == b.fill; });
}

// Blocks of every kind the engine asks for (record nodes of a few dozen
// bytes, node blocks and images of kilobytes, the odd one past the pooled
// sizes), taken and given back in random order over several chunks: each
// live block keeps its bytes, none overlaps another, and a size given back
// is taken again before the arena grows.
TEST(PageArena, LiveBlocksStayApartAndKeepTheirBytesAsBlocksComeAndGo) {
  PageArena arena;
  std::mt19937 random(5);
  const std::vector<size_t> sizes = {1, 16, 17, 40, 200, 1024, 2560, 15104, 65536, 65537, 200000};
  std::vector<Block> live;
  for (int step = 0; step < 20000; ++step) {
    if (!live.empty() && random() % 3 == 0) {
      const size_t i = random() % live.size();
      ASSERT_TRUE(intact(live[i])) << "block of " << live[i].bytes << " bytes";
      arena.give(live[i].at, live[i].bytes);
      live[i] = live.back();
      live.pop_back();
      continue;
    }
    const size_t bytes = sizes[random() % sizes.size()];
    auto* at = static_cast<uint8_t*>(arena.take(bytes));
    ASSERT_EQ(reinterpret_cast<uintptr_t>(at) % 16, 0u);
    const uint8_t fill = uint8_t(random());
    std::memset(at, fill, bytes);
    live.push_back({at, bytes, fill});
  }
  EXPECT_GT(arena.chunk_count(), 1u);
  std::sort(live.begin(), live.end(), [](const Block& a, const Block& b) { return a.at < b.at; });
  for (size_t i = 0; i < live.size(); ++i) {
    EXPECT_TRUE(intact(live[i]));
    if (i + 1 < live.size()) {
      EXPECT_LE(live[i].at + live[i].bytes, live[i + 1].at);
    }
  }
  for (const Block& b : live) arena.give(b.at, b.bytes);

  // Everything is back: the same blocks serve again without a new chunk.
  const size_t chunks = arena.chunk_count();
  std::vector<void*> again;
  for (int i = 0; i < 200; ++i) again.push_back(arena.take(2560));
  EXPECT_EQ(arena.chunk_count(), chunks);
  for (void* b : again) arena.give(b, 2560);
}

// What is left at the end of a chunk is not lost: it serves a block of its
// size afterwards.
TEST(PageArena, TheRestOfAFullChunkServesLaterBlocks) {
  PageArena arena;
  constexpr size_t kBlock = 48 * 1024;
  const size_t per_chunk = PageArena::kChunkBytes / kBlock;
  std::vector<void*> blocks;
  for (size_t i = 0; i <= per_chunk; ++i) blocks.push_back(arena.take(kBlock));
  ASSERT_EQ(arena.chunk_count(), 2u);
  const size_t rest = PageArena::kChunkBytes - per_chunk * kBlock;
  auto* first_chunk_end = static_cast<uint8_t*>(blocks[per_chunk - 1]) + kBlock;
  EXPECT_EQ(arena.take(rest), first_chunk_end);
  EXPECT_EQ(arena.chunk_count(), 2u);
}

}  // namespace
}  // namespace tps
