// Works arbitrary bytes taken as the pupil table's file the way a teacher's
// station does, through the file statements: open for sharing, a subject's
// pupils in name order, every record in record order, a paragraph changed
// alone and in a transaction, a record deleted and one added; then, as an
// administrator does, every key rebuilt with the file to itself. A damaged
// file must end in an error number or an engine fault, never a crash, a hang
// or an out-of-bounds access; and a file that `tpsutil check` finds sound
// before this work, and whose stored definition is the program's own, must
// still be sound after it, whatever the statements answered. (Opening does
// not compare field offsets and names, and the program's offsets govern: a
// file that stores others is checked against those others, and may well be
// found unsound after a change.)
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "dictionary/qvrudbc0_tables.h"
#include "platform/files/file_table.h"
#include "platform/os/memory_file_system.h"
#include "tools/tpsutil/commands.h"
#include "tps/page/file_registry.h"
#include "tps/page/page_cache.h"

namespace {

namespace qvl = dictionary::qvl;

constexpr const char* kPath = "/QVLIBJAR.TPS";
constexpr int kSteps = 200;  // records read in each order, at most

tps::TableDeclaration declaration_at(const char* path) {
  tps::TableDeclaration declaration = dictionary::qvlibjar_declaration();
  declaration.file_name = path;
  return declaration;
}

bool sound(os::MemoryFileSystem& fs, std::string* report = nullptr) {
  std::ostringstream out, err;
  const bool ok = tpsutil::check_command({kPath}, {out, err, &fs}) == tpsutil::kExitOk;
  if (report) *report = out.str() + err.str();
  return ok;
}

// The stored definitions as `tpsutil tables` lists them, without the line
// that names the file and without the record counts.
std::string definitions(os::MemoryFileSystem& fs, const char* path) {
  std::ostringstream out, err;
  if (tpsutil::tables_command({path}, {out, err, &fs}) != tpsutil::kExitOk) return {};
  std::string text = out.str();
  text.erase(0, std::min(text.size(), text.find('\n') + 1));
  for (size_t count_end; (count_end = text.find(" records, ")) != std::string::npos;) {
    const size_t count_start = text.rfind(", ", count_end);
    if (count_start == std::string::npos) break;
    text.erase(count_start, count_end + 9 - count_start);
  }
  return text;
}

// The definition the program stores when it creates the file.
const std::string& programs_definition(os::MemoryFileSystem& fs) {
  static const std::string definition = [&] {
    constexpr const char* kNew = "/NEW.TPS";
    platform::FileTable created(declaration_at(kNew));
    created.Create();
    created.Close();
    return definitions(fs, kNew);
  }();
  return definition;
}

void work(platform::FileTable& pupils) {
  pupils.Clear();
  pupils.set_long(qvl::kCodMateria, 1);
  if (pupils.SetKeyKey(qvl::kClaveCodmateriaAlualfa) == 0) {
    for (int i = 0; i < kSteps && pupils.Next() == 0; ++i) pupils.get_memo(qvl::kParrafo1A);
  }
  int32_t first = 0, last = 0;
  if (pupils.SetFile() == 0) {
    for (int i = 0; i < kSteps && pupils.Next() == 0; ++i) {
      last = pupils.get_long(qvl::kNroRegistro);
      if (i == 0) first = last;
    }
  }
  pupils.set_long(qvl::kNroRegistro, first);
  if (pupils.Get(qvl::kClavePrimaria) == 0) {
    pupils.set_memo(qvl::kParrafo1A, "Reconoce los colores y los n\xFAmeros hasta el diez.");
    pupils.Put();
  }
  // The same record changed again inside a transaction; what follows reads
  // through the pages its commit left.
  if (platform::Logout(1, {&pupils}) == 0) {
    pupils.set_long(qvl::kNroRegistro, first);
    bool changed = pupils.Get(qvl::kClavePrimaria) == 0;
    if (changed) {
      pupils.set_memo(qvl::kParrafo1B,
                      "Comparte sus juegos con los compa\xF1"
                      "eros.");
      changed = pupils.Put() == 0;
    }
    if (changed) {
      platform::Commit();
    } else {
      platform::Rollback();
    }
  }
  pupils.set_long(qvl::kNroRegistro, last);
  if (last != first && pupils.Get(qvl::kClavePrimaria) == 0) pupils.Delete();
  pupils.Clear();
  pupils.set_long(qvl::kNroRegistro, 999999);
  pupils.set_long(qvl::kCodMateria, 1);
  pupils.set_string(qvl::kAlumno, "P\xC9" "REZ, Luc\xED" "a");
  pupils.set_memo(qvl::kParrafo1B, std::string(700, 'a'));
  pupils.Add();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The engine's registries keep the file system they were made with, so
  // every input goes through the same one.
  static os::MemoryFileSystem& fs = *new os::MemoryFileSystem;
  static const bool registered = (tps::FileRegistry::use_file_system(&fs), true);
  (void)registered;
  // Every page the transaction below leaves is encoded at once and decoded
  // again when it is wanted, damaged or not.
  static const bool early = (tps::PageCache::set_default_early_image_policy({0, 0}), true);
  (void)early;
  const std::string& program_stores = programs_definition(fs);
  fs.set_contents(kPath, std::vector<uint8_t>(data, data + size));
  const bool sound_before = sound(fs) && definitions(fs, kPath) == program_stores;
  {
    platform::FileTable pupils(declaration_at(kPath));
    if (pupils.Share() == 0) {
      work(pupils);
      pupils.Close();
    }
    if (pupils.Open(tps::access_mode::kReadWrite | tps::access_mode::kDenyAll) == 0) {
      pupils.Build();
      pupils.Close();
    }
  }
  std::string report;
  if (sound_before && !sound(fs, &report)) {
    std::fprintf(stderr, "a sound file was left damaged:\n%s", report.c_str());
    std::abort();
  }
  return 0;
}
