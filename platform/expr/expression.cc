/*
 * Compiles a filter condition against a table declaration into an immutable tree, and tests
 * records against that tree. compile feeds the Lexer's tokens to the Compiler, a recursive-descent
 * parser. The parser resolves each field name to its type, offset and size once, and rejects
 * mismatched comparisons, so evaluation runs without checks. AND and OR become nodes with many
 * children, NOT a node with one child, and each comparison a leaf. Expression::evaluate walks the
 * tree per record, reading numeric fields as doubles and text fields as views of the record bytes
 * with trailing spaces removed. Faults travel as a thrown CompileError and return as a message and
 * position in CompileResult.
 */
#include "platform/expr/expression.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <optional>
#include <vector>

#include "tps/base/bytes.h"

namespace expr {

namespace {

// Parentheses and NOTs nest at most this deep: compiling and evaluating
// recurse once per level, and a text from outside must not exhaust the stack.
constexpr int kMaxNesting = 64;
constexpr uint8_t kSpace = 0x20;

enum class Compare { kEqual, kNotEqual, kLess, kGreater, kLessEqual, kGreaterEqual, kStartsWith };

// A field as the evaluator reads it.
struct FieldRef {
  // One of tps::field_type, copied from the declaration so evaluation needs no lookup.
  uint8_t type = 0;
  uint32_t offset = 0;
  uint32_t size = 0;
  uint8_t places = 0;  // DECIMAL only
};

struct Operand {
  bool is_field = false;
  FieldRef field;          // when is_field
  // Compile makes both operands of a comparison agree on this, so evaluate_compare looks only at
  // the left one's.
  bool numeric = false;    // a number, or a field read as one
  double number = 0;       // constant number
  // Trimmed here because field text is trimmed on reading: 'AB   ' and a field holding AB are
  // equal.
  std::string text;        // constant text, trailing spaces removed
};

}  // namespace

enum class NodeKind { kAll, kAny, kNot, kCompare };

struct Node {
  NodeKind kind = NodeKind::kCompare;
  // chain gives kAll and kAny at least two children, and factor gives kNot exactly one.
  std::vector<std::shared_ptr<const Node>> children;  // kAll (AND), kAny (OR), kNot (one)
  Operand left, right;                                 // kCompare
  Compare compare = Compare::kEqual;
};

namespace {

// These are read by number_of as a double and compared as numbers; DATE and TIME count because
// they pack into ordered numbers.
bool numeric_type(uint8_t type) {
  switch (type) {
    case tps::field_type::kByte:
    case tps::field_type::kShort:
    case tps::field_type::kUShort:
    case tps::field_type::kDate:
    case tps::field_type::kTime:
    case tps::field_type::kLong:
    case tps::field_type::kULong:
    case tps::field_type::kSReal:
    case tps::field_type::kReal:
    case tps::field_type::kDecimal:
      return true;
    default:
      return false;
  }
}

bool text_type(uint8_t type) {
  return type == tps::field_type::kString || type == tps::field_type::kCString ||
         type == tps::field_type::kPString || type == tps::field_type::kGroup;
}

// The bytes a numeric type needs; a shorter field reads as 0.
uint32_t numeric_width(uint8_t type) {
  // The default of 4 covers LONG, ULONG, DATE, TIME and SREAL; DECIMAL needs only its sign byte,
  // so only a zero-size DECIMAL reads as 0.
  switch (type) {
    case tps::field_type::kByte: return 1;
    case tps::field_type::kShort:
    case tps::field_type::kUShort: return 2;
    case tps::field_type::kReal: return 8;
    case tps::field_type::kDecimal: return 1;
    default: return 4;
  }
}

// Packed decimal: sign in the high half of the first byte, then one digit
// per half-byte; the places are left to the comparison's constant.
double decimal_value(const uint8_t* p, uint32_t size, uint8_t places) {
  double units = 0;
  // Nibble 0 is the sign, so digits start at nibble 1; a half-byte above 9 counts as 9. Bytes 01
  // 25 with places 1 give digits 1, 2, 5, so units 125 and value 12.5.
  for (size_t nibble = 1; nibble < size_t(size) * 2; ++nibble) {
    const uint8_t byte = p[nibble / 2];
    const int digit = nibble % 2 ? byte & 0x0F : byte >> 4;
    units = units * 10 + std::min(digit, 9);
  }
  // One division by the exact power of ten rounds once, as reading the
  // same digits as text does: dividing by ten place by place rounds at
  // every step, and 0.07 would not equal 0.07.
  double scale = 1;
  for (uint8_t i = 0; i < places; ++i) scale *= 10;
  units /= scale;
  // Any nonzero sign half-byte makes the value negative.
  return (p[0] >> 4) != 0 ? -units : units;
}

double number_of(const FieldRef& field, const uint8_t* record) {
  const uint8_t* p = record + field.offset;
  // A field too short for its type compares as 0 and never reads past its declared bytes.
  if (field.size < numeric_width(field.type)) return 0;
  switch (field.type) {
    case tps::field_type::kByte: return p[0];
    case tps::field_type::kShort: return int16_t(tps::load_u16le(p));
    case tps::field_type::kUShort: return tps::load_u16le(p);
    case tps::field_type::kLong: return int32_t(tps::load_u32le(p));
    case tps::field_type::kULong: return tps::load_u32le(p);
    // Gives year*10000 + month*100 + day, so a later date is always a larger number, and a
    // constant written in that form compares with it.
    case tps::field_type::kDate: return double(tps::load_u16le(p + 2)) * 10000 + p[1] * 100 + p[0];
    // Byte 3 is the most significant pair of digits, in the same packing as DATE.
    case tps::field_type::kTime: return double(p[3]) * 1000000 + p[2] * 10000 + p[1] * 100 + p[0];
    case tps::field_type::kSReal: {
      float value;
      std::memcpy(&value, p, sizeof value);
      return value;
    }
    case tps::field_type::kReal: {
      double value;
      std::memcpy(&value, p, sizeof value);
      return value;
    }
    case tps::field_type::kDecimal: return decimal_value(p, field.size, field.places);
    default: return 0;
  }
}

std::string_view without_trailing_spaces(std::string_view text) {
  while (!text.empty() && uint8_t(text.back()) == kSpace) text.remove_suffix(1);
  return text;
}

std::string_view text_of(const FieldRef& field, const uint8_t* record) {
  const char* p = reinterpret_cast<const char*>(record + field.offset);
  size_t length = field.size;
  if (field.type == tps::field_type::kCString) {
    // A C string ends at its first NUL, or at the field's end when it has none.
    length = std::find(p, p + field.size, '\0') - p;
  } else if (field.type == tps::field_type::kPString) {
    // The length byte never reaches past the field.
    length = field.size == 0 ? 0 : std::min<size_t>(uint8_t(p[0]), field.size - 1);
    // The text starts after the length byte: a 10-byte field with a length byte of 200 gives 9
    // bytes.
    ++p;
  }
  return without_trailing_spaces(std::string_view(p, length));
}

template <typename T>
bool compared(const T& a, const T& b, Compare compare) {
  switch (compare) {
    case Compare::kEqual: return a == b;
    case Compare::kNotEqual: return !(a == b);
    case Compare::kLess: return a < b;
    // Written with < so that kLess and kGreater need only operator<, for doubles and string_views
    // alike.
    case Compare::kGreater: return b < a;
    // Not the negations of < and >: a NaN is neither below nor above.
    case Compare::kLessEqual:
      return a <= b;
    case Compare::kGreaterEqual:
      return a >= b;
    // Never reached: evaluate_compare handles ~= before calling here, and compile allows it only
    // on text.
    case Compare::kStartsWith: return false;  // text only
  }
  return false;
}

bool evaluate_node(const Node& node, const uint8_t* record);

bool evaluate_compare(const Node& node, const uint8_t* record) {
  if (node.left.numeric) {
    auto value = [&](const Operand& o) { return o.is_field ? number_of(o.field, record) : o.number; };
    return compared(value(node.left), value(node.right), node.compare);
  }
  auto value = [&](const Operand& o) { return o.is_field ? text_of(o.field, record) : std::string_view(o.text); };
  const std::string_view a = value(node.left), b = value(node.right);
  // Prefix test: a field holding Smithers ~= 'Smi' holds; an empty constant matches every value.
  if (node.compare == Compare::kStartsWith) return a.substr(0, b.size()) == b;
  return compared(a, b, node.compare);
}

bool evaluate_node(const Node& node, const uint8_t* record) {
  switch (node.kind) {
    case NodeKind::kAll:
      // all_of and any_of stop at the first child that decides the result, so later children are
      // not read.
      return std::all_of(node.children.begin(), node.children.end(),
                         [&](const auto& child) { return evaluate_node(*child, record); });
    case NodeKind::kAny:
      return std::any_of(node.children.begin(), node.children.end(),
                         [&](const auto& child) { return evaluate_node(*child, record); });
    case NodeKind::kNot:
      return !evaluate_node(*node.children.front(), record);
    case NodeKind::kCompare:
      return evaluate_compare(node, record);
  }
  return false;
}

// --- Reading the text ----------------------------------------------------------

enum class TokenKind { kEnd, kName, kNumber, kText, kOperator, kOpen, kClose };

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string text;   // a name, a number's digits, a string's contents, an operator
  size_t position = 0;
};

bool name_start(char c) { return std::isalpha(uint8_t(c)) || c == '_'; }
bool name_char(char c) { return std::isalnum(uint8_t(c)) || c == '_' || c == ':'; }

bool same_letters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(uint8_t(x)) == std::toupper(uint8_t(y));
         });
}

struct CompileError {
  std::string message;
  size_t position;
};

class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  // The next token; throws CompileError on malformed text.
  Token next() {
    while (at_ < text_.size() && std::isspace(uint8_t(text_[at_]))) ++at_;
    Token token;
    token.position = at_;
    // At the end every call returns kEnd at the text's length, which lets whole() and fail()
    // report the position.
    if (at_ == text_.size()) return token;
    const char c = text_[at_];
    if (c == '(' || c == ')') {
      ++at_;
      token.kind = c == '(' ? TokenKind::kOpen : TokenKind::kClose;
      return token;
    }
    if (c == '\'') return quoted(token);
    // A minus or a dot starts a number only when a digit follows, so '-5' and '.5' lex as numbers.
    if (std::isdigit(uint8_t(c)) || (c == '-' && at_ + 1 < text_.size() && std::isdigit(uint8_t(text_[at_ + 1]))) ||
        (c == '.' && at_ + 1 < text_.size() && std::isdigit(uint8_t(text_[at_ + 1]))))
      return number(token);
    if (name_start(c)) {
      const size_t start = at_;
      while (at_ < text_.size() && name_char(text_[at_])) ++at_;
      token.kind = TokenKind::kName;
      token.text = std::string(text_.substr(start, at_ - start));
      return token;
    }
    return comparison(token);
  }

 private:
  Token quoted(Token& token) {
    ++at_;
    for (;;) {
      // The position reported is the opening quote's.
      if (at_ >= text_.size()) throw CompileError{"unterminated string", token.position};
      if (text_[at_] == '\'') {
        // A doubled quote stands for one quote inside the string: 'it''s' gives it's.
        if (at_ + 1 < text_.size() && text_[at_ + 1] == '\'') {
          token.text += '\'';
          at_ += 2;
          continue;
        }
        ++at_;
        token.kind = TokenKind::kText;
        return token;
      }
      token.text += text_[at_++];
    }
  }

  Token number(Token& token) {
    const size_t start = at_;
    if (text_[at_] == '-') ++at_;
    while (at_ < text_.size() && std::isdigit(uint8_t(text_[at_]))) ++at_;
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      while (at_ < text_.size() && std::isdigit(uint8_t(text_[at_]))) ++at_;
    }
    // Rejects text such as 12ab instead of splitting it into a number and a name.
    if (at_ < text_.size() && name_char(text_[at_])) throw CompileError{"malformed number", start};
    token.kind = TokenKind::kNumber;
    token.text = std::string(text_.substr(start, at_ - start));
    return token;
  }

  Token comparison(Token& token) {
    static constexpr std::string_view kTwo[] = {"<>", "<=", ">=", "~="};
    for (std::string_view op : kTwo) {
      // The two-character spellings are tried first so that <= is not read as < followed by =;
      // substr shortens at the text's end.
      if (text_.substr(at_, 2) == op) {
        at_ += 2;
        token.kind = TokenKind::kOperator;
        token.text = std::string(op);
        return token;
      }
    }
    const char c = text_[at_];
    if (c == '=' || c == '<' || c == '>') {
      ++at_;
      token.kind = TokenKind::kOperator;
      token.text = std::string(1, c);
      return token;
    }
    // Any other character ends compilation here.
    throw CompileError{std::string("unexpected character '") + c + "'", at_};
  }

  std::string_view text_;
  size_t at_ = 0;
};

std::optional<Compare> compare_named(std::string_view op) {
  if (op == "=") return Compare::kEqual;
  if (op == "<>") return Compare::kNotEqual;
  if (op == "<") return Compare::kLess;
  if (op == ">") return Compare::kGreater;
  if (op == "<=") return Compare::kLessEqual;
  if (op == ">=") return Compare::kGreaterEqual;
  if (op == "~=") return Compare::kStartsWith;
  return std::nullopt;
}

}  // namespace

// Recursive descent over the grammar in the header, one token of lookahead.
struct Compiler {
  // Reads the first token at once; a lexer fault thrown here is still caught by compile's try
  // block.
  Compiler(std::string_view text, const tps::TableDeclaration& table) : lexer(text), table(table) { advance(); }

  std::shared_ptr<const Node> whole() {
    auto root = condition(0);
    // Catches text left after a complete condition, such as a stray ')'.
    if (token.kind != TokenKind::kEnd) fail("expected AND, OR or the end");
    return root;
  }

  std::shared_ptr<const Node> condition(int depth) {
    return chain(depth, "OR", NodeKind::kAny, [&] { return term(depth); });
  }

  std::shared_ptr<const Node> term(int depth) {
    return chain(depth, "AND", NodeKind::kAll, [&] { return factor(depth); });
  }

  // One or more operands joined by `keyword` into one n-ary node, so that a
  // long chain does not deepen the tree.
  template <typename Next>
  std::shared_ptr<const Node> chain(int, std::string_view keyword, NodeKind kind, Next next) {
    auto first = next();
    // A single operand comes back unwrapped; A AND B AND C becomes one kAll node with three
    // children.
    if (!is_keyword(keyword)) return first;
    auto node = std::make_shared<Node>();
    node->kind = kind;
    node->children.push_back(first);
    while (is_keyword(keyword)) {
      advance();
      node->children.push_back(next());
    }
    return node;
  }

  std::shared_ptr<const Node> factor(int depth) {
    // Each NOT and each parenthesis adds one level, and the depth is checked before descending, so
    // recursion stays within kMaxNesting.
    if (depth >= kMaxNesting) fail("nested too deeply");
    if (is_keyword("NOT")) {
      advance();
      auto node = std::make_shared<Node>();
      node->kind = NodeKind::kNot;
      node->children.push_back(factor(depth + 1));
      return node;
    }
    if (token.kind == TokenKind::kOpen) {
      advance();
      auto inner = condition(depth + 1);
      if (token.kind != TokenKind::kClose) fail("expected ')'");
      advance();
      return inner;
    }
    return comparison();
  }

  std::shared_ptr<const Node> comparison() {
    auto node = std::make_shared<Node>();
    const size_t start = token.position;
    node->left = operand();
    if (token.kind != TokenKind::kOperator) fail("expected a comparison (=, <>, <, >, <=, >=, ~=)");
    // The lexer makes operator tokens from only the seven spellings compare_named knows, so the
    // optional always holds a value.
    node->compare = *compare_named(token.text);
    advance();
    node->right = operand();
    // The position reported is the comparison's first token. NAME = 5 with NAME a text field fails
    // here, as does 5 = 5 on the next check.
    if (node->left.numeric != node->right.numeric) throw CompileError{"compares text with a number", start};
    if (!node->left.is_field && !node->right.is_field) throw CompileError{"compares two constants", start};
    if (node->compare == Compare::kStartsWith && node->left.numeric)
      throw CompileError{"~= compares text only", start};
    return node;
  }

  Operand operand() {
    Operand o;
    switch (token.kind) {
      case TokenKind::kNumber: {
        o.numeric = true;
        const char* first = token.text.data();
        // from_chars must consume the whole token; a number too large for a double fails with a
        // range error.
        const auto [end, ec] = std::from_chars(first, first + token.text.size(), o.number);
        if (ec != std::errc() || end != first + token.text.size()) fail("malformed number");
        break;
      }
      case TokenKind::kText:
        o.text = std::string(without_trailing_spaces(token.text));
        break;
      case TokenKind::kName:
        // The three keywords are never field names here, so a field labelled AND cannot be named
        // in a condition.
        if (is_keyword("AND") || is_keyword("OR") || is_keyword("NOT")) fail("expected a field or a constant");
        o = field_operand();
        break;
      default:
        fail("expected a field or a constant");
    }
    advance();
    return o;
  }

  Operand field_operand() {
    for (const tps::FieldDeclaration& field : table.fields) {
      std::string_view label = field.label;
      // A label matches whole or by the part after its last colon, ignoring case: PRE:Name matches
      // name or pre:name. The first match in declaration order wins.
      const size_t colon = label.rfind(':');
      if (!same_letters(label, token.text) &&
          !(colon != std::string_view::npos && same_letters(label.substr(colon + 1), token.text)))
        continue;
      if (field.is_array()) fail("array field '" + token.text + "'");
      if (!numeric_type(field.type) && !text_type(field.type)) fail("field '" + token.text + "' has no value");
      // Widened to 64 bits so that offset plus size cannot wrap. This check lets number_of and
      // text_of read without bounds checks, provided the record passed to evaluate holds
      // record_length bytes.
      if (uint64_t(field.offset) + field.size > table.record_length) fail("field '" + token.text + "' lies outside the record");
      Operand o;
      o.is_field = true;
      o.field = FieldRef{field.type, field.offset, field.size, field.decimal_places};
      o.numeric = numeric_type(field.type);
      return o;
    }
    // fail never returns, so the function needs no return after the loop.
    fail("unknown field '" + token.text + "'");
  }

  bool is_keyword(std::string_view keyword) const {
    return token.kind == TokenKind::kName && same_letters(token.text, keyword);
  }
  void advance() { token = lexer.next(); }
  [[noreturn]] void fail(const std::string& message) const { throw CompileError{message, token.position}; }

  Lexer lexer;
  const tps::TableDeclaration& table;
  Token token;

  // The one place here that wraps a compiled root in an Expression.
  static Expression made(std::shared_ptr<const Node> root) { return Expression(std::move(root)); }
};

// root_ comes only from a successful compile, so it is never null here.
bool Expression::evaluate(const uint8_t* record) const { return evaluate_node(*root_, record); }

CompileResult compile(std::string_view text, const tps::TableDeclaration& table) {
  CompileResult result;
  try {
    Compiler compiler(text, table);
    // Checked before parsing so that blank text gets its own message at position 0, not a parser
    // fault.
    if (compiler.token.kind == TokenKind::kEnd) throw CompileError{"empty condition", 0};
    result.expression = std::make_unique<Expression>(Compiler::made(compiler.whole()));
  } catch (const CompileError& error) {
    result.error = error.message;
    result.position = error.position;
  }
  return result;
}

}  // namespace expr
