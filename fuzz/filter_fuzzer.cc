// Compiles arbitrary text as a record filter, as a dynamic index's BUILD
// takes it from the user, against the program's two tables or against a
// layout made up from the input (a table opened without a layout of its own
// takes the stored one, so its offsets, sizes and types come from the file),
// then evaluates it over arbitrary record bytes. A malformed text must end in
// a compile error, and a compiled filter must evaluate without reading past
// the record buffer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/qvrudbc0_tables.h"
#include "platform/expr/expression.h"

namespace {

constexpr uint8_t kTypes[] = {
    tps::field_type::kByte,    tps::field_type::kShort,  tps::field_type::kUShort,
    tps::field_type::kDate,    tps::field_type::kTime,   tps::field_type::kLong,
    tps::field_type::kULong,   tps::field_type::kSReal,  tps::field_type::kReal,
    tps::field_type::kDecimal, tps::field_type::kString, tps::field_type::kCString,
    tps::field_type::kPString, tps::field_type::kGroup};

// Reads bytes off the front of the input; zeros once it runs out.
struct Input {
  const uint8_t* data;
  size_t size;
  uint8_t byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  uint16_t u16() { return uint16_t(byte() | byte() << 8); }
};

tps::TableDeclaration made_up_layout(Input& in) {
  tps::TableDeclaration table;
  table.label = "T";
  table.prefix = "T";
  table.record_length = in.u16() % 4096;
  const int fields = in.byte() % 9;
  for (int i = 0; i < fields; ++i) {
    tps::FieldDeclaration f;
    f.type = kTypes[in.byte() % std::size(kTypes)];
    f.label = "T:F" + std::to_string(i);
    f.offset = in.u16();
    f.size = in.u16();
    f.element_size = f.size;
    f.decimal_places = in.byte();
    f.element_count = in.byte() % 8 == 0 ? 2 : 1;
    table.fields.push_back(f);
  }
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  const uint8_t which = in.byte();
  static const tps::TableDeclaration pupils = dictionary::qvlibjar_declaration();
  static const tps::TableDeclaration subjects = dictionary::qvmaterias_declaration();
  tps::TableDeclaration made_up;
  const tps::TableDeclaration* table = &pupils;
  if (which % 3 == 1) table = &subjects;
  if (which % 3 == 2) table = &(made_up = made_up_layout(in));
  const size_t text_length = std::min<size_t>(in.u16(), in.size);
  const std::string_view text(reinterpret_cast<const char*>(in.data), text_length);
  in.data += text_length;
  in.size -= text_length;
  const expr::CompileResult compiled = expr::compile(text, *table);
  if (!compiled.ok()) {
    if (compiled.error.empty() || compiled.position > text.size()) __builtin_trap();
    return 0;
  }
  // Exactly the record's bytes on the heap: a read past them is caught.
  std::unique_ptr<uint8_t[]> record(new uint8_t[std::max<uint32_t>(table->record_length, 1)]());
  std::copy_n(in.data, std::min<size_t>(in.size, table->record_length), record.get());
  compiled.expression->evaluate(record.get());
  return 0;
}
