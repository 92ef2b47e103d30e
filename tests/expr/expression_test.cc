/*
 * Tests for compiling filter text against a table declaration and evaluating it over one raw
 * record. `pupils()` declares the fields and `record()` fills a 29-byte buffer whose offsets must
 * match those declarations. Each test compiles text with `expr::compile`, checks `ok()`, and
 * either evaluates the result over the buffer or checks the reported error and its position. Field
 * names match with or without the `PUP:` prefix and in any case.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/expr/expression.h"
#include "tps/base/bytes.h"

namespace {

using tps::FieldDeclaration;
namespace field_type = tps::field_type;

// A pupil record: NUMBER LONG @0, NAME STRING(10) @4, CLASS SHORT @14,
// FEE DECIMAL(5,2) @16, BORN DATE @19, NICK CSTRING(6) @23.
constexpr uint32_t kRecordLength = 29;

tps::TableDeclaration pupils() {
  // Each field holds a single element, so `element_size` equals `size`; `places` only matters for
  // the DECIMAL field.
  auto field = [](uint8_t type, const char* label, uint32_t offset, uint32_t size, uint8_t places = 0) {
    FieldDeclaration f;
    f.type = type;
    f.label = label;
    f.offset = offset;
    f.size = f.element_size = size;
    f.decimal_places = places;
    return f;
  };
  tps::TableDeclaration t;
  t.prefix = "PUP";
  t.record_length = kRecordLength;
  // These offsets and sizes must agree with the bytes `record()` writes, or every comparison reads
  // the wrong field.
  t.fields = {field(field_type::kLong, "PUP:NUMBER", 0, 4), field(field_type::kString, "PUP:NAME", 4, 10),
              field(field_type::kShort, "PUP:CLASS", 14, 2), field(field_type::kDecimal, "PUP:FEE", 16, 3, 2),
              field(field_type::kDate, "PUP:BORN", 19, 4), field(field_type::kCString, "PUP:NICK", 23, 6)};
  return t;
}

// Number -7, name "Ana Maria", class 2, fee 12.50, born 2018-03-09, nick "it's".
std::vector<uint8_t> record() {
  // The buffer starts zero-filled, so bytes no store touches stay 0.
  std::vector<uint8_t> r(kRecordLength, 0);
  // `uint32_t(-7)` keeps the two's-complement bits, so the signed LONG reads back as -7.
  tps::store_u32le(r.data(), uint32_t(-7));
  // NAME is padded with a space to its full 10 bytes; `name = 'Ana Maria'` must still match
  // because trailing spaces are not compared.
  std::memcpy(r.data() + 4, "Ana Maria ", 10);
  tps::store_u16le(r.data() + 14, 2);
  const uint8_t fee[] = {0x00, 0x12, 0x50};
  std::memcpy(r.data() + 16, fee, sizeof fee);
  r[19] = 9;
  r[20] = 3;
  tps::store_u16le(r.data() + 21, 2018);
  // Only 4 of NICK's 6 bytes are written, and the zeros left after them end the CSTRING.
  std::memcpy(r.data() + 23, "it's", 4);
  return r;
}

TEST(Expression, EvaluatesComparisonsOverTheFields) {
  const tps::TableDeclaration table = pupils();
  const std::vector<uint8_t> r = record();
  struct Case {
    const char* text;
    bool expected;
  };
  for (const Case& c : std::vector<Case>{
           {"PUP:NUMBER = -7", true},
           {"number < 0", true},
           {"Number >= -6", false},
           {"pup:class <> 2", false},
           {"class = 2.0", true},
           {"fee = 12.5", true},
           {"fee > 12.49 and fee < 12.51", true},
           {"born = 20180309", true},
           {"born < 20180101", false},
           {"name = 'Ana Maria'", true},
           {"name = 'Ana Maria     '", true},   // trailing spaces do not count
           {"name = 'ana maria'", false},       // text compares with case
           {"name > 'Ana'", true},
           {"name ~= 'Ana M'", true},
           {"name ~= 'Maria'", false},
           {"nick = 'it''s'", true},
           {"-7 = number", true},
           {"name = nick", false},
           {"class = 1 OR class = 2", true},
           {"class = 2 AND name = 'Bruno'", false},
           {"NOT class = 1", true},
           {"not (class = 2 and number < 0)", false},
           {"class = 1 or class = 3 or (name ~= 'A' and not fee > 20)", true},
       }) {
    // ASSERT stops the whole test at the first text that fails to compile, so later cases are not
    // run.
    expr::CompileResult compiled = expr::compile(c.text, table);
    ASSERT_TRUE(compiled.ok()) << c.text << ": " << compiled.error;
    EXPECT_EQ(compiled.expression->evaluate(r.data()), c.expected) << c.text;
  }
}

// A number field compares as its value does: a DECIMAL equals the digits
// it holds written as a constant, and a REAL holding NaN satisfies no
// comparison but <>.
TEST(Expression, NumberFieldsCompareAsTheirValues) {
  const tps::TableDeclaration table = pupils();
  std::vector<uint8_t> r = record();
  struct Case {
    uint8_t fee[3];
    const char* written;
  };
  for (const Case& c : std::vector<Case>{{{0x00, 0x00, 0x07}, "0.07"},
                                         {{0x00, 0x00, 0x33}, "0.33"},
                                         {{0x00, 0x99, 0x99}, "99.99"},
                                         {{0x10, 0x00, 0x11}, "-0.11"}}) {
    std::memcpy(r.data() + 16, c.fee, 3);
    // The stored value must satisfy `=`, `<=` and `>=` against its written constant, so the
    // comparison has to be exact with no rounding either way.
    for (const char* compare : {"=", "<=", ">="}) {
      const std::string text = std::string("fee ") + compare + " " + c.written;
      expr::CompileResult compiled = expr::compile(text, table);
      ASSERT_TRUE(compiled.ok()) << text << ": " << compiled.error;
      EXPECT_TRUE(compiled.expression->evaluate(r.data())) << text;
    }
  }

  // `pupils()` has no REAL field, so NaN is tested on a separate one-field table whose 8-byte
  // record is just the double.
  tps::TableDeclaration measures;
  measures.prefix = "M";
  measures.record_length = 8;
  FieldDeclaration real;
  real.type = field_type::kReal;
  real.label = "M:VALUE";
  real.size = real.element_size = 8;
  measures.fields = {real};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  uint8_t value[8];
  std::memcpy(value, &nan, sizeof value);
  for (const char* compare : {"=", "<", ">", "<=", ">=", "<>"}) {
    const std::string text = std::string("value ") + compare + " 5";
    expr::CompileResult compiled = expr::compile(text, measures);
    ASSERT_TRUE(compiled.ok()) << text << ": " << compiled.error;
    // Only `<>` may come out true; for example `value < 5` and `value >= 5` must both be false.
    EXPECT_EQ(compiled.expression->evaluate(value), std::string(compare) == "<>") << text;
  }
}

// Positions are 0-based offsets into the text: "class = " reports 8, its end, while "class 2"
// reports 6, where the "2" sits. Unknown fields, type mismatches and comparisons that use no field
// are reported at 0.
TEST(Expression, MalformedTextIsAnErrorWithItsPosition) {
  const tps::TableDeclaration table = pupils();
  struct Case {
    const char* text;
    size_t position;
  };
  for (const Case& c : std::vector<Case>{
           {"", 0},
           {"   ", 0},
           {"nmae = 1", 0},            // unknown field
           {"class = ", 8},            // missing operand
           {"class 2", 6},             // missing comparison
           {"(class = 2", 10},         // unclosed parenthesis
           {"class = 2)", 9},          // stray parenthesis
           {"name = 'Ana", 7},         // unterminated string
           {"class = 'two'", 0},       // text against a number
           {"name ~= 3", 0},
           {"class ~= 2", 0},          // starts-with is for text
           {"1 = 1", 0},               // nothing of the record
           {"class = 2 AND", 13},
           {"class = 2 # 3", 10},
           {"class = 12abc", 8},
       }) {
    expr::CompileResult compiled = expr::compile(c.text, table);
    EXPECT_FALSE(compiled.ok()) << c.text;
    EXPECT_FALSE(compiled.error.empty()) << c.text;
    EXPECT_EQ(compiled.position, c.position) << c.text << ": " << compiled.error;
  }
}

// Nesting depth is bounded: 10000 parentheses or 10000 NOTs are refused instead of being compiled.
TEST(Expression, DeepNestingIsRefusedAndLongChainsEvaluate) {
  const tps::TableDeclaration table = pupils();
  const std::vector<uint8_t> r = record();
  std::string deep(10000, '(');
  deep += "class = 2" + std::string(10000, ')');
  EXPECT_FALSE(expr::compile(deep, table).ok());
  // A single 10000-character name must also fail cleanly rather than crash.
  EXPECT_FALSE(expr::compile(std::string(10000, 'N'), table).ok());
  std::string nots;
  for (int i = 0; i < 10000; ++i) nots += "NOT ";
  EXPECT_FALSE(expr::compile(nots + "class = 2", table).ok());

  // A flat chain of 20001 comparisons joined by AND must compile and evaluate, so chain length is
  // not limited the way nesting is.
  std::string chain = "class = 2";
  for (int i = 0; i < 20000; ++i) chain += " AND class = 2";
  expr::CompileResult compiled = expr::compile(chain, table);
  ASSERT_TRUE(compiled.ok()) << compiled.error;
  EXPECT_TRUE(compiled.expression->evaluate(r.data()));
}

}  // namespace
