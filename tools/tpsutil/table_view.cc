/*
 * Lists a file's tables by their table-name records and opens each through the definition stored
 * in the file, so any table can be inspected without a program that declares it. It also provides
 * the page-tree walks the inspecting commands use. has_pages gates both loaders, and view_of fills
 * a TableView from open_table. for_each_record walks a key-prefix range one record at a time.
 * data_record_numbers, read_counter and load_table each build their own PageTree over the file, so
 * the caller's header view must stay open across these calls.
 */
#include "table_view.h"

#include <algorithm>
#include <cstring>

#include "tps/base/bytes.h"
#include "tps/errors/errors.h"
#include "tps/options/table_name.h"
#include "tps/table/definition_stream.h"
#include "tps/table/record_keys.h"
#include "tps/table/record_text.h"
#include "tps/table/table_catalog.h"

namespace tpsutil {

namespace {

// A key shorter than the prefix fails before memcmp, so memcmp never reads past the key; an empty
// prefix matches every record.
bool has_prefix(const tps::RecordRef& ref, const tps::Bytes& prefix) {
  return ref.record->key_length >= prefix.size() &&
         std::memcmp(ref.record->bytes(), prefix.data(), prefix.size()) == 0;
}

// A file never committed has no pages, so no tables (and a reader may not
// start its tree). A header that says so while it places pages is damaged,
// and the file is not shown as empty.
bool has_pages(tps::FileObject& file) {
  if (tps::unwritten_header_over_pages(file.header())) throw UnwrittenHeader();
  // The check above runs first, so a zero counter over placed pages throws instead of reading as
  // an empty file.
  return file.header().change_counter() != 0;
}

TableView view_of(tps::FileObject& file, const std::string& name) {
  TableView view;
  view.name = name;
  // Opening with a declaration that does not know its layout loads the
  // stored definition, as a program that declares no layout would.
  tps::TableDeclaration layout;
  const tps::OpenedTable opened = tps::open_table(file, name, layout, /*decimal_check=*/true);
  view.number = opened.table_number;
  view.error = opened.error;
  view.detail = opened.declaration;
  // The version is read before the readable check, so an unreadable view still carries it.
  view.version = tps::read_definition(tps::definition_blocks(file, view.number)).version;
  // An unreadable view keeps only name, number, error, detail and version; layout and locale stay
  // default, so readers must check readable() before using them.
  if (!view.readable()) return view;
  view.layout = std::move(layout);
  view.has_locale = opened.locale.has_value();
  view.oem = opened.stored_oem.value_or(false);
  // Without the table's own locale record, the process tables are used and oem stays false.
  view.locale = opened.locale.value_or(tps::process_locale());
  return view;
}

}  // namespace

std::vector<TableView> load_tables(tps::FileObject& file) {
  std::vector<TableView> tables;
  if (!has_pages(file)) return tables;
  // An exception from any one table ends the whole call, so no partial list is returned.
  for (const std::string& name : tps::table_names(file)) tables.push_back(view_of(file, name));
  return tables;
}

std::optional<TableView> load_table(tps::FileObject& file, const std::string& name) {
  if (!has_pages(file)) return std::nullopt;
  // Upper-casing means "customers" and "CUSTOMERS" find the same record; the stored form is also
  // what view_of keeps as the name.
  const std::string stored = tps::upper_case_table_name(name);
  tps::PageTree tree(file);
  const tps::Bytes key = tps::table_name_record_key(stored);
  // An absent table-name record gives nullopt before open_table is ever reached.
  if (!tree.find_exact(key.data(), key.size())) return std::nullopt;
  return view_of(file, stored);
}

std::string declaration_error_text(const tps::DeclarationResult& result) {
  const tps::StructureError& d = result.detail;
  std::string text = "error " + std::to_string(result.error);
  // A zero key or number is left out. For example, error 47 with kind FIELD, number 3 and
  // attribute SIZE gives "error 47: FIELD 3 SIZE".
  if (!d.kind.empty()) {
    text += ": " + d.kind;
    if (d.key) text.append(" of key ").append(std::to_string(d.key));
    if (d.number) text.append(" ").append(std::to_string(d.number));
    if (!d.attribute.empty()) text += " " + d.attribute;
  }
  // The message is added even without a kind, for example "error 75 (text)".
  if (!d.message.empty()) text += " (" + d.message + ")";
  return text;
}

std::string table_error_text(const TableView& table) {
  // Here the table-name record itself failed, so detail has nothing to say.
  if (table.error == tps::error::kInvalidDataFile)
    return "error " + std::to_string(table.error) + ": its table-name record is damaged";
  return declaration_error_text(table.detail) + " in the stored definition";
}

void for_each_record(tps::PageTree& tree, const tps::Bytes& prefix,
                     const std::function<bool(const tps::RecordRef&)>& visit) {
  for (tps::RecordRef ref = tree.find_first_after(prefix.data(), prefix.size()); ref && has_prefix(ref, prefix);) {
    if (!visit(ref)) return;
    // The key is copied because ref is overwritten by the next lookup and the check below needs
    // the previous key.
    const tps::Bytes key(ref.record->bytes(), ref.record->bytes() + ref.record->key_length);
    ref = tree.find_first_after(key.data(), key.size(), &ref);
    // A next key that is not strictly greater means the tree did not advance; without this throw,
    // a damaged file could keep revisiting the same records.
    if (ref && tps::compare_keys(ref.record->bytes(), ref.record->key_length, key.data(), key.size()) <= 0)
      throw DisorderedRecords();
  }
}

std::vector<uint32_t> data_record_numbers(tps::FileObject& file, uint32_t table_number) {
  std::vector<uint32_t> numbers;
  tps::PageTree tree(file);
  for_each_record(tree, tps::typed_key_prefix(table_number, tps::record_type::kData), [&](const tps::RecordRef& ref) {
    const tps::RecordKeyParts parts = tps::decode_record_key(ref.record->bytes(), ref.record->key_length);
    // Records under the prefix whose decoded kind is not data are skipped. Record numbers are
    // big-endian in keys, so the list comes out in ascending numeric order.
    if (parts.kind == tps::RecordKind::kData) numbers.push_back(parts.record);
    return true;
  });
  return numbers;
}

std::optional<Counter> read_counter(tps::FileObject& file, uint32_t table_number, uint8_t index) {
  tps::PageTree tree(file);
  const tps::Bytes key = tps::counter_record_key(table_number, index);
  const tps::RecordRef ref = tree.find_exact(key.data(), key.size());
  if (!ref) return std::nullopt;
  const std::optional<tps::CounterValues> values = tps::decode_counter_data(ref.record->data(), ref.record->data_length());
  // Undecodable counter data gives nullopt just as a missing record does.
  if (!values) return std::nullopt;
  return Counter{values->count, values->mark};
}

tps::Bytes record_buffer(const TableView& table, const uint8_t* stored, size_t stored_length) {
  tps::Bytes buffer(table.layout.record_length, 0);
  const size_t kept = std::min<size_t>(stored_length, buffer.size());
  // A zero stored length skips the copy. For example, with record length 100, 80 stored bytes
  // leave bytes 80-99 zero, and 120 stored bytes lose their last 20.
  if (kept) std::memcpy(buffer.data(), stored, kept);
  if (table.oem) tps::record_text_to_ansi(table.layout.fields, buffer.data(), buffer.size());
  return buffer;
}

TableArgument split_table_argument(const std::string& argument, os::FileSystem& fs) {
  // split_table_name runs only when the separator is present; otherwise the whole argument is the
  // file.
  if (argument.find(tps::kTableSeparator) == std::string::npos) return {argument, std::nullopt};
  tps::TableName name = tps::split_table_name(argument, fs);
  return {name.file, name.table};
}

}  // namespace tpsutil
