// The school benchmark's store of this engine: the program's two tables
// through the file statements, as the program itself works them.
#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "dictionary/qvrudbc0_tables.h"
#include "platform/files/file_table.h"
#include "platform/os/mapped_reads.h"
#include "school_store.h"
#include "school_timing.h"

namespace school {

namespace {

namespace fs = std::filesystem;

constexpr int kProtocolCalls = 2000;  // calls timed for the sharing protocol's cost

namespace qvl = dictionary::qvl;
namespace qvm = dictionary::qvm;

tps::TableDeclaration in_directory(tps::TableDeclaration d, const fs::path& dir) {
  d.file_name = (dir / d.file_name).string();
  return d;
}

class EngineStore final : public SchoolStore {
 public:
  // Every file the engine opens goes through `disk`, which counts and can
  // trace the disk work.
  EngineStore(const fs::path& dir, bench::CountingFileSystem& disk)
      : disk_(disk),
        replay_(dir.string()),
        pupils_file_(dir / dictionary::qvlibjar_declaration().file_name),
        materias_(in_directory(dictionary::qvmaterias_declaration(), dir)),
        libjar_(in_directory(dictionary::qvlibjar_declaration(), dir)) {}

  bool load(const school::Data& data) override {
    if (materias_.Create() || materias_.Share() || libjar_.Create() || libjar_.Share())
      return false;
    if (platform::Logout(2, {&materias_, &libjar_})) return false;
    for (const school::SubjectRow& s : data.subjects) {
      school::fill_subject(materias_, s);
      if (materias_.Add()) return false;
    }
    for (const school::PupilRow& p : data.pupils) {
      school::fill_pupil(libjar_, p);
      if (libjar_.Add()) return false;
    }
    return platform::Commit() == 0;
  }
  bool add_one(const school::PupilRow& row) override {
    school::fill_pupil(libjar_, row);
    return libjar_.Add() == 0;
  }
  bool sign_in(int32_t dni) override {
    materias_.Clear();
    materias_.set_long(qvm::kDniDocente, dni);
    return materias_.Get(qvm::kClaveDniProfesor) == 0;
  }
  int subject_pupils(int32_t subject, size_t& bytes) override {
    const ReadBatch batch(libjar_, batched_);
    libjar_.Clear();
    libjar_.set_long(qvl::kCodMateria, subject);
    if (libjar_.SetKeyKey(qvl::kClaveCodmateriaAlualfa)) return -1;
    int count = 0;
    while (libjar_.Next() == 0 && libjar_.get_long(qvl::kCodMateria) == subject) {
      bytes += libjar_.view_string(qvl::kAlumno).size() +
               libjar_.view_memo(qvl::kParrafo1A).size() +
               libjar_.view_memo(qvl::kParrafo1B).size();
      ++count;
    }
    return count;
  }
  // NOMEMO before each NEXT: the record buffer only, no memo read.
  int subject_records_only(int32_t subject) override {
    const ReadBatch batch(libjar_, batched_);
    libjar_.Clear();
    libjar_.set_long(qvl::kCodMateria, subject);
    if (libjar_.SetKeyKey(qvl::kClaveCodmateriaAlualfa)) return -1;
    int count = 0;
    for (;; ++count) {
      libjar_.NoMemo();
      if (libjar_.Next() != 0 || libjar_.get_long(qvl::kCodMateria) != subject) break;
    }
    return count;
  }
  bool change_paragraph(int32_t record, const std::string& text) override {
    if (platform::Logout(2, {&libjar_})) return false;
    libjar_.set_long(qvl::kNroRegistro, record);
    if (libjar_.Get(qvl::kClavePrimaria)) return platform::Rollback(), false;
    libjar_.set_memo(qvl::kParrafo1A, text);
    if (libjar_.Put()) return platform::Rollback(), false;
    return platform::Commit() == 0;
  }
  int export_all(size_t& bytes) override {
    const ReadBatch batch(libjar_, batched_);
    if (libjar_.SetFile()) return -1;
    int count = 0;
    while (libjar_.Next() == 0) {
      for (uint32_t m = 0; m < qvl::kMemoCount; ++m) bytes += libjar_.view_memo(m).size();
      bytes += libjar_.view_string(qvl::kAlumno).size();
      ++count;
    }
    return count;
  }
  // RECORDS reads a kept count: what is left is the reader lock, the header
  // read that shows other stations' commits, and the unlock.
  double one_call_micros() override {
    std::vector<double> times;
    for (int i = 0; i < kProtocolCalls; ++i) {
      const auto start = Clock::now();
      libjar_.Records();
      times.push_back(micros_since(start));
    }
    return median(times);
  }
  // Keys that are up to date are left alone unless FULLBUILD asks for all.
  bool rebuild_keys() override {
    libjar_.Send("FULLBUILD=on");
    const bool built = libjar_.Build() == 0;
    libjar_.Send("FULLBUILD=off");
    return built;
  }
  void batch_reads(bool on) override { batched_ = on; }
  std::optional<bench::CountingFileSystem::Totals> disk_totals() override { return disk_.totals(); }
  void trace_disk() override { disk_.record(true); }
  void trace_reads() override { disk_.record_reads(true); }
  std::optional<ReadTrace> take_read_trace() override {
    disk_.record_reads(false);
    return ReadTrace{disk_.take_reads(), disk_.paths()};
  }
  // As the real file system decides for every handle the engine opens.
  bool reads_through_mapping() const override {
    const int fd = ::open(pupils_file_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool mapped = os::MappedReads::map(fd) != nullptr;
    ::close(fd);
    return mapped;
  }
  std::optional<DiskReplay> replay_disk_trace() override {
    disk_.record(false);
    // The files the work left behind: a key build's sort runs are its own
    // scratch, gone by now, and not the format's writes.
    std::vector<bench::DiskOperation> operations = disk_.take_operations();
    const std::vector<std::string> paths = disk_.paths();
    std::vector<bool> gone(paths.size());
    for (size_t handle = 0; handle < paths.size(); ++handle)
      gone[handle] = !fs::exists(paths[handle]);
    std::erase_if(operations, [&](const bench::DiskOperation& op) { return gone[op.handle]; });
    const double seconds = replay_.run(operations, paths);
    if (seconds < 0) {
      std::fprintf(stderr, "replay: %s\n", replay_.error().c_str());
      return std::nullopt;
    }
    DiskReplay replay{seconds * 1e6};
    for (const bench::DiskOperation& op : operations) {
      if (op.length == 0) ++replay.flushes;
      replay.bytes += op.length;
    }
    return replay;
  }

 private:
  // STREAM for the reads of one workload when batched, and FLUSH after.
  class ReadBatch {
   public:
    ReadBatch(platform::FileTable& table, bool on) : table_(on ? &table : nullptr) {
      if (table_) table_->Stream();
    }
    ~ReadBatch() {
      if (table_) table_->Flush();
    }
    ReadBatch(const ReadBatch&) = delete;
    ReadBatch& operator=(const ReadBatch&) = delete;

   private:
    platform::FileTable* table_;
  };

  bench::CountingFileSystem& disk_;
  bench::RawReplay replay_;
  const fs::path pupils_file_;
  platform::FileTable materias_;
  platform::FileTable libjar_;
  bool batched_ = false;
};

}  // namespace

std::unique_ptr<SchoolStore> engine_store(const fs::path& dir, bench::CountingFileSystem& disk) {
  return std::make_unique<EngineStore>(dir, disk);
}

}  // namespace school
