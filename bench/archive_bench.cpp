// Writing and reading the data archive of a folder of table-like files:
// bytes of the members per second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "admin/dataarchive.h"

namespace {

namespace fs = std::filesystem;

// A folder of `files` members of `size` bytes each, half of each made of
// repeated records (as table files are) and half of varied bytes.
struct TArchiveFolder {
  TArchiveFolder(int files, size_t size) {
    // The process ID keeps benchmark processes running at the same time out of each other's
    // folders.
    Root = fs::temp_directory_path() / ("archive_bench_" + std::to_string(::getpid()));
    fs::remove_all(Root);
    fs::create_directories(Root / "data");
    fs::create_directories(Root / "out");
    std::string bytes(size, '\0');
    uint32_t state = 12345;
    for (size_t i = 0; i < size; ++i) {
      // The fixed seed gives the same bytes in every run, and the unsigned product wraps modulo
      // 2^32. The top byte is used below because the low bits of such a generator repeat after
      // short periods.
      state = state * 1103515245 + 12345;
      // The text has 19 characters, so index 19 starts again at "E" and the terminating null is
      // never copied.
      bytes[i] = i < size / 2 ? static_cast<char>("EMPLOYEE NAME 0001 "[i % 19])
                              : static_cast<char>(state >> 24);
    }
    for (int f = 0; f < files; ++f) {
      // The temporary stream closes at the end of the statement, so each member is on disk under
      // its full size before the next begins.
      std::ofstream(Root / "data" / ("t" + std::to_string(f) + ".dat"), std::ios::binary) << bytes;
    }
    Total = static_cast<int64_t>(files) * static_cast<int64_t>(size);
  }
  ~TArchiveFolder() { fs::remove_all(Root); }
  fs::path Root;
  int64_t Total = 0;
};

void BM_WriteArchive(benchmark::State& state) {
  TArchiveFolder folder(8, static_cast<size_t>(state.range(0)));
  const std::string data = (folder.Root / "data").string();
  const std::string archive = (folder.Root / "b.zip").string();
  // Listed once, outside the timed loop. The archive lies beside the data folder, not in it, so it
  // cannot become a member of itself.
  const auto members = lumen::TDataArchive::MembersOf(data);
  for (auto _ : state) lumen::TDataArchive().Write(data, members, archive);
  // The rate counts member bytes, not the archive's size: with 1 << 20 per member, 8 members make
  // 8,388,608 bytes per iteration.
  state.SetBytesProcessed(state.iterations() * folder.Total);
}
BENCHMARK(BM_WriteArchive)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

void BM_ExtractArchive(benchmark::State& state) {
  TArchiveFolder folder(8, static_cast<size_t>(state.range(0)));
  const std::string data = (folder.Root / "data").string();
  const std::string archive = (folder.Root / "b.zip").string();
  lumen::TDataArchive().Write(data, lumen::TDataArchive::MembersOf(data), archive);
  const fs::path out = folder.Root / "out";
  for (auto _ : state) {
    // Emptying the folder is not timed, and it lets every iteration create its files anew rather
    // than meet those of the previous one.
    state.PauseTiming();
    fs::remove_all(out);
    fs::create_directories(out);
    state.ResumeTiming();
    lumen::TDataArchive().Extract(archive, out.string());
  }
  state.SetBytesProcessed(state.iterations() * folder.Total);
}
BENCHMARK(BM_ExtractArchive)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
