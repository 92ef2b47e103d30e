#include "tps/ops/memo_buffers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

namespace tps {
namespace {

// Random writes of every kind against a model that pads the whole buffer
// each time: the bytes must always agree, and the mark must never claim a
// byte that is not a space.
TEST(MemoBuffers, KeepTheSameBytesAsPaddingEverythingEveryTime) {
  constexpr size_t kBuffers = 3;
  MemoBuffers buffers;
  buffers.resize(kBuffers);
  std::vector<Bytes> model(kBuffers);
  std::mt19937 random(11);
  for (int step = 0; step < 20000; ++step) {
    const size_t i = random() % kBuffers;
    const size_t size = i == 2 ? 40 + random() % 3 * 20 : 64;  // buffer 2 changes its size
    switch (random() % 4) {
      case 0:
      case 1: {  // a text, as a read or the program's set writes it
        const size_t length = random() % (size + 8);
        uint8_t* text = buffers.begin_text(i, size);
        for (size_t k = 0; k < std::min(length, size); ++k) text[k] = uint8_t('a' + random() % 26);
        model[i].assign(text, text + size);
        buffers.end_text(i, length);
        std::fill(model[i].begin() + std::min(length, size), model[i].end(), uint8_t(' '));
        break;
      }
      case 2: {  // a read that fails on the way: its text is never ended
        const size_t length = random() % (size + 1);
        uint8_t* text = buffers.begin_text(i, size);
        for (size_t k = 0; k < length; ++k) text[k] = uint8_t('a' + random() % 26);
        model[i].assign(text, text + size);
        break;
      }
      case 3: {  // the program writes anywhere in the buffer on its own
        Bytes& buffer = buffers[i];
        if (buffer.empty()) break;
        const size_t at = random() % buffer.size();
        buffer[at] = uint8_t('A' + random() % 26);
        model[i] = buffer;
        break;
      }
    }
    const Bytes& buffer = std::as_const(buffers)[i];
    ASSERT_EQ(buffer, model[i]) << "step " << step;
    for (size_t k = buffers.text_end(i); k < buffer.size(); ++k)
      ASSERT_EQ(buffer[k], ' ') << "step " << step;
  }
}

}  // namespace
}  // namespace tps
