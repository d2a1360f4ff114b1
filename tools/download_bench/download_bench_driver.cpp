// Drives the download engine for bench/download_bench.sh.
//
//   download_bench_driver generate ROOT
//       writes a synthetic game under ROOT/www (about 4,000 small files in 256
//       two-hex folders like asset objects, and 20 files of 5-30 MiB) and its
//       item list ROOT/items.tsv: "<relative path>\t<sha1>\t<size>" per line.
//   download_bench_driver install ITEMS BASE_URL DEST
//       installs every item into DEST with missing_downloads + download_all
//       (limit 32, SHA-1 verified); prints seconds, files, bytes and peak RSS.
//   download_bench_driver check ITEMS DEST
//       runs missing_downloads over every item against DEST; prints its wall
//       and CPU seconds and how many items it would fetch.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>

#include <fmt/format.h>

#include "http/client.h"
#include "minecraft/download/download_engine.h"
#include "minecraft/download/missing_downloads.h"
#include "platform/digest.h"
#include "runtime/runtime.h"
#include "support/block_on.h"

namespace {

using namespace launcher;
namespace fs = std::filesystem;

// One line of items.tsv, with the fields in the order they stand there.
struct Entry {
  std::string relative;
  std::string sha1;
  std::uint64_t size;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes eight bytes from each draw and cuts the last copy to what is left: a size of 13 copies 8
// bytes, then 5, so nothing is written past the end.
std::string random_bytes(std::mt19937_64& rng, std::uint64_t size) {
  std::string bytes(size, '\0');
  for (std::uint64_t i = 0; i < size; i += 8) {
    std::uint64_t word = rng();
    std::memcpy(bytes.data() + i, &word, std::min<std::uint64_t>(8, size - i));
  }
  return bytes;
}

// The fixed seed makes every run draw the same sizes and contents, so results from separate runs
// can be compared. Changing the order or number of draws changes every file after that point.
int generate(const fs::path& root) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  // 20 large files, about 166 MiB; with the small ones about 300 MB in all.
  constexpr int kLargeMiB[] = {5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 7, 7, 7, 8, 9, 10, 12, 16, 30};
  constexpr int kSmallFiles = 4000;

  std::mt19937_64 rng(20240611);
  // Opened before write makes any folder, so ROOT has to exist by now.
  std::ofstream list(root / "items.tsv");
  std::uint64_t total = 0;
  auto write = [&](const std::string& relative, const std::string& bytes, const std::string& sha1) {
    fs::path file = root / "www" / relative;
    fs::create_directories(file.parent_path());
    // The temporary stream closes at the end of the statement, so no file stays open while the
    // thousands after it are written.
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    list << relative << '\t' << sha1 << '\t' << bytes.size() << '\n';
    total += bytes.size();
  };
  for (int i = 0; i < kSmallFiles; ++i) {
    // Sizes run from 1024 to 65536 bytes, both included.
    auto bytes = random_bytes(rng, 1024 + rng() % (63 * 1024 + 1));
    // Hashed before writing because the path is built from the hash: one starting with "ab" goes
    // into assets/objects/ab/ under its full hash.
    auto sha1 = platform::sha1_hex(bytes);
    write(fmt::format("assets/objects/{}/{}", sha1.substr(0, 2), sha1), bytes, sha1);
  }
  for (std::size_t i = 0; i < std::size(kLargeMiB); ++i) {
    // The extra part stays below 1 MiB, so an entry of 5 gives at least 5 MiB and less than 6.
    auto bytes = random_bytes(rng, kLargeMiB[i] * kMiB + rng() % kMiB);
    write(fmt::format("libraries/large/large-{:02}.jar", i), bytes, platform::sha1_hex(bytes));
  }
  fmt::print("files={} bytes={}\n", kSmallFiles + std::size(kLargeMiB), total);
  return 0;
}

// Skips a line that lacks a field or whose size is not a number. A list that cannot be opened
// gives no entries, just like an empty one.
std::vector<Entry> read_entries(const fs::path& items) {
  std::vector<Entry> entries;
  std::ifstream in(items);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Entry entry;
    // Splitting on tabs alone keeps spaces in a path intact.
    if (std::getline(fields, entry.relative, '\t') && std::getline(fields, entry.sha1, '\t') &&
        (fields >> entry.size))
      entries.push_back(std::move(entry));
  }
  return entries;
}

// The relative path serves both as the end of the URL and as the place under dest, so base must
// serve the www folder and carry no trailing slash, as one is added here.
std::vector<download::DownloadItem> to_items(const std::vector<Entry>& entries, std::string_view base,
                                             const fs::path& dest) {
  std::vector<download::DownloadItem> items;
  items.reserve(entries.size());
  for (const auto& e : entries)
    items.push_back(download::new_download_item(fmt::format("{}/{}", base, e.relative), dest, dest / e.relative, e.sha1,
                                                e.size));
  return items;
}

// The peak covers the whole life of the process, including reading the item list. Linux reports
// ru_maxrss in KiB; other systems may use another unit.
long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// User and system time of every thread so far.
double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Joins whole seconds and microseconds: 2 s and 500000 us give 2.5.
  auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Files that missing_downloads does not report are not fetched, so a full install is measured only
// with a fresh DEST. Returns 1 when a download fails.
int install(const fs::path& items_file, std::string_view base, const fs::path& dest) {
  auto items = to_items(read_entries(items_file), base, dest);
  runtime::Runtime rt;
  http::Client client(rt, http::shared_client_options());
  auto progress = std::make_shared<download::DownloadProgress>();
  // Nothing here sets the flag; download_all just needs one to be passed.
  auto cancel = std::make_shared<std::atomic<bool>>(false);

  // Started after the list is read and the client is built, so the time covers only the check and
  // the downloads.
  auto start = std::chrono::steady_clock::now();
  auto missing = test::block_on(rt, download::missing_downloads(std::move(items)));
  // Counted now because the next call moves the vector away.
  auto fetched = missing.size();
  auto result = test::block_on(rt, download::download_all(std::move(missing), client, progress, cancel,
                                               download::kLaunchDownloadLimit));
  double elapsed = seconds_since(start);
  if (!result) {
    fmt::print(stderr, "install failed: {}\n", result.error());
    return 1;
  }
  fmt::print("install_seconds={:.3f} files={} done={} bytes={} peak_rss_kib={}\n", elapsed, fetched,
             progress->files.load(), progress->bytes.load(), peak_rss_kib());
  return 0;
}

// Makes no HTTP client and downloads nothing; the address only fills the URL field of the items.
int check(const fs::path& items_file, const fs::path& dest) {
  auto items = to_items(read_entries(items_file), "http://127.0.0.1", dest);
  // Taken before the items are moved into missing_downloads.
  auto count = items.size();
  runtime::Runtime rt;
  // A difference of two readings leaves out the CPU time spent reading the list. It can exceed the
  // wall time when threads work side by side: four busy for 0.5 s add up to 2 s.
  const double cpu_before = cpu_seconds();
  auto start = std::chrono::steady_clock::now();
  auto missing = test::block_on(rt, download::missing_downloads(std::move(items)));
  double elapsed = seconds_since(start);
  fmt::print("check_seconds={:.6f} check_cpu_seconds={:.6f} items={} missing={}\n", elapsed,
             cpu_seconds() - cpu_before, count, missing.size());
  return 0;
}

}  // namespace

// A known command with the wrong number of arguments also ends at the usage text and exit code 2,
// which keeps it apart from the 1 of a failed install.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "generate") return generate(args[1]);
  if (args.size() == 4 && args[0] == "install") return install(args[1], args[2], args[3]);
  if (args.size() == 3 && args[0] == "check") return check(args[1], args[2]);
  std::cerr << "usage: download_bench_driver generate ROOT | install ITEMS BASE_URL DEST | check ITEMS DEST\n";
  return 2;
}
