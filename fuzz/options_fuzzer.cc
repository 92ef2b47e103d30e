// Feeds arbitrary text to the option and name parsers: as a driver string
// (split into items and applied to a table, open or not), as single SEND
// items, as a declared table name split against a small directory tree, as
// a path made absolute and split for comparison, and as data file names
// whose directory TCFs are registered. Nothing may crash or hang, and where
// a parsed value can be written back, writing it and parsing it again must
// give the same value: the items of a driver string, an option's value, a
// table name as NAME reports it, a full path.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/memory_file_system.h"
#include "tps/errors/fault.h"
#include "tps/options/driver_options.h"
#include "tps/options/table_name.h"
#include "tps/options/tcf_names.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view input) {
  std::fprintf(stderr, "%s (input of %zu bytes)\n", what, input.size());
  std::abort();
}

void expect(bool holds, const char* what, std::string_view input) {
  if (!holds) fail(what, input);
}

class FakeTable final : public tps::OptionTable {
 public:
  explicit FakeTable(bool open) : open_(open) {}
  tps::TableOptions& options() override { return options_; }
  bool is_open() const override { return open_; }
  uint32_t flags() override {
    if (!open_) std::abort();
    return flags_;
  }
  void set_flags(uint32_t value) override {
    if (!open_) std::abort();
    flags_ = value;
  }
  std::string next_table_name(const std::string& after) override {
    if (!open_) std::abort();
    return after < "PUPILS" ? "PUPILS" : std::string();
  }
  void list_table_names(tps::NameList& list) override {
    ++lists_;
    list.append("PUPILS");
  }
  void mark_for_recreation() override { ++recreations_; }
  const void* driver_descriptor() const override { return this; }

  int lists_ = 0;
  int recreations_ = 0;

 private:
  bool open_;
  tps::TableOptions options_;
  uint32_t flags_ = 0;
};

class Names final : public tps::NameList {
 public:
  void append(const std::string& name) override { names.push_back(name); }
  std::vector<std::string> names;
};

std::string written_back(const std::vector<std::string>& items) {
  // A slash after a space ends every item, a TCF path's too.
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "/" : " /") + item;
  return text;
}

void driver_strings(std::string_view text) {
  const std::vector<std::string> items = tps::driver_string_items(text);
  for (const std::string& item : items) {
    expect(!item.empty(), "empty item", text);
    expect(item.back() != ' ' && item.back() != '\t', "item with a trailing space", text);
  }
  expect(tps::driver_string_items(written_back(items)) == items,
         "items written back split differently", text);

  for (bool open : {false, true}) {
    FakeTable table(open);
    tps::TcfNames tcf;
    tps::apply_driver_string(table, text, tcf);
    for (const std::string& item : items) tps::send_option(table, item, tcf);
    tps::send_option(table, text, tcf);

    // Every option's value, written back as its assignment, is the value.
    for (std::string_view name : {tps::option::kDecimalCheck, tps::option::kFullBuild,
                                  tps::option::kFlags, tps::option::kTcf}) {
      const std::string value = tps::send_option(table, name, tcf).text;
      const std::string again = tps::send_option(table, std::string(name) + "=" + value, tcf).text;
      expect(again == value, "an option's value written back changed it", text);
    }

    // PNMQ reaches only a registered list.
    Names names;
    const int before = table.lists_;
    {
      tps::NameListRegistration registration(names);
      tps::send_option(table, "PNMQ=" + registration.value_text(), tcf);
      expect(table.lists_ == before + 1 && names.names.size() == 1, "PNMQ missed its list", text);
    }
    tps::send_option(table, text, tcf);
    expect(table.lists_ == before + 1, "PNMQ reached a list no longer registered", text);
  }
}

os::MemoryFileSystem& directories() {
  static os::MemoryFileSystem& fs = []() -> os::MemoryFileSystem& {
    auto* made = new os::MemoryFileSystem;
    for (const char* dir : {"/d", "/d/!e", "d", "d/!x", "/a.TPS", "x\\"}) made->make_directory(dir);
    made->set_contents("/d/School.tps", {1});
    made->set_contents("/d/SCHOOL.TPS", {2});
    made->set_contents("/d/pupils.TPS", {3});
    return *made;
  }();
  return fs;
}

void table_names(std::string_view text) {
  os::MemoryFileSystem& fs = directories();
  const tps::TableName split = tps::split_table_name(text, fs);
  const std::string shown = tps::open_table_name(split);
  const tps::TableName again = tps::split_table_name(shown, fs);
  // A file part that names a directory is refused on opening; shown again,
  // the separator after it reads as part of the path.
  expect(again == split || fs.is_directory(split.file),
         "a table name as NAME shows it splits differently", text);
  expect(tps::upper_case_table_name(split.table) == split.table, "upper case not settled", text);
  const std::string with_extension = tps::with_default_extension(text);
  expect(tps::with_default_extension(with_extension) == with_extension,
         "default extension added twice", text);
  const tps::ResolvedFile resolved = tps::resolve_file_case(split.file, fs);
  expect(resolved.path.size() == split.file.size(), "case resolution changed the length", text);
}

void full_paths(std::string_view text) {
  // The text up to the first newline is the name, the rest the working
  // directory.
  const size_t newline = text.find('\n');
  const std::string_view name = text.substr(0, newline);
  const std::string_view directory =
      newline == std::string_view::npos ? std::string_view("/w/x") : text.substr(newline + 1);
  const std::optional<std::string> full = tps::lexical_full_path(name, directory);
  // A working directory as the system reports it holds no NUL.
  if (full && directory.find('\0') == std::string_view::npos) {
    expect(!full->empty() && full->front() == '/', "full path not absolute", text);
    expect(tps::lexical_full_path(*full, "/elsewhere") == full, "full path not settled", text);
    expect(full->find("//") == std::string::npos, "full path with an empty component", text);
    if (const std::optional<tps::PathParts> parts = tps::split_full_path(*full)) {
      expect(parts->root + parts->directory + parts->base + parts->extension == *full,
             "split full path does not join back", text);
    }
  }
  if (const std::optional<tps::PathParts> parts = tps::split_full_path(name)) {
    expect(parts->root + parts->directory + parts->base + parts->extension == name,
           "split path does not join back", text);
  }
  const std::string tcf = tps::directory_tcf_name(name);
  expect(tcf.ends_with(tps::kDirectoryTcfName), "directory TCF misnamed", text);
}

void registrations(std::string_view text) {
  // Each line a data file; the same directory reached by another spelling
  // is registered once.
  tps::TcfNames tcf;
  try {
    size_t from = 0;
    for (int line = 0; line < 120 && from <= text.size(); ++line) {
      const size_t end = std::min(text.find('\n', from), text.size());
      const std::string file(text.substr(from, end - from));
      from = end + 1;
      tcf.register_directory_of(file);
      const size_t count = tcf.registered_count();
      if (!file.empty() && file.front() != '/' && file.find('\0') == std::string::npos) {
        tcf.register_directory_of("./" + file);
        expect(tcf.registered_count() == count, "one directory registered twice", text);
      }
    }
  } catch (const tps::EngineFault&) {
    expect(tcf.registered_count() == tps::TcfNames::kMaxRegistered, "fault before the limit", text);
  }
  expect(tcf.registered_count() <= tps::TcfNames::kMaxRegistered, "limit passed", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  driver_strings(text);
  table_names(text);
  full_paths(text);
  if (size <= 4096) registrations(text);  // reaches the real file system
  return 0;
}
