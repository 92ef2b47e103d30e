// Converts arbitrary bytes between the two code pages and UTF-8, as every
// text read from or written to a table file is converted: the conversions
// must not read or write past the text, the vector lookup must give what the
// byte-by-byte one gives, in place and into a copy, and a text read back
// from UTF-8 must equal the ANSI text it was made from wherever the five
// unassigned bytes are absent.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/text/code_pages.h"

namespace {

// The bytes on the heap at their exact length.
std::unique_ptr<uint8_t[]> copy_of(const uint8_t* data, size_t size) {
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(bytes.get(), data, size);
  return bytes;
}

void same_both_ways(void (*convert)(uint8_t*, size_t), const uint8_t* data, size_t size) {
  auto vector = copy_of(data, size), bytewise = copy_of(data, size);
  text::use_vector_lookup(true);
  convert(vector.get(), size);
  text::use_vector_lookup(false);
  convert(bytewise.get(), size);
  if (std::memcmp(vector.get(), bytewise.get(), size) != 0) __builtin_trap();
}

bool unassigned(uint8_t b) {
  return b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  same_both_ways(text::ansi_to_oem, data, size);
  same_both_ways(text::oem_to_ansi, data, size);
  for (bool vector : {true, false}) {
    text::use_vector_lookup(vector);
    auto to = copy_of(data, size), in_place = copy_of(data, size);
    text::oem_to_ansi_copy(to.get(), data, size);
    text::oem_to_ansi(in_place.get(), size);
    if (std::memcmp(to.get(), in_place.get(), size) != 0) __builtin_trap();
  }
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string utf8 = text::utf8_from_ansi(bytes);
  const std::string back = text::ansi_from_utf8(utf8);
  if (back.size() != size) __builtin_trap();
  for (size_t i = 0; i < size; ++i)
    if (!unassigned(data[i]) && uint8_t(back[i]) != data[i]) __builtin_trap();
  // And the input as UTF-8 of its own: malformed sequences included.
  (void)text::ansi_from_utf8(bytes);
  return 0;
}
