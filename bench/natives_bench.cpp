// Measures unpacking natives jars against unzip on the same jars, and prints
// the ratios:
//   a jar of 9,999 one-byte files (just inside the file bound)
//   a jar of two 254 MiB deflated entries
// and, for the second, how far the unpack raises the process's peak memory:
// an entry is streamed to disk in pieces, never held whole.
// Usage: natives_bench [parent folder for the jars, default the temp folder]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "run_tool.h"
#include "launch/natives.h"
#include "platform/path_changes.h"
#include "support/file_tree.h"
#include "support/forked_jobs.h"
#include "support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
using launcher::launch::extract_natives;
using launcher::test::ZipEntry;

constexpr int kRuns = 5;

// Median milliseconds of kRuns timed calls, the target emptied before each.
double median_ms(const fs::path& target, const std::function<void()>& timed) {
  std::vector<double> ms;
  for (int i = 0; i < kRuns; ++i) {
    (void)launcher::platform::remove_tree(target);
    auto start = std::chrono::steady_clock::now();
    timed();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

void unpack(const fs::path& natives, const fs::path& jar) {
  if (auto done = extract_natives(natives, {{jar, {}}}); !done) {
    fmt::print(stderr, "unpack: {}\n", done.error());
    std::exit(1);
  }
}

void compare(const char* what, const fs::path& root, const fs::path& jar) {
  const fs::path natives = root / "versions" / "bench" / "natives", unzipped = root / "unzipped";
  const double ours = median_ms(natives, [&] { unpack(natives, jar); });
  const double unzip = median_ms(unzipped, [&] { bench::run_tool({"unzip", "-q", "-o", jar.string(), "-d", unzipped.string()}); });
  fmt::print("{:<26} {:9.1f} ms   unzip {:9.1f} ms   ratio {:.2f}\n", what, ours, unzip, ours / unzip);
  (void)launcher::platform::remove_tree(natives);
  (void)launcher::platform::remove_tree(unzipped);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path parent = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  std::string pattern = (parent / "hearthlode-natives-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    fmt::print(stderr, "cannot make a folder in {}\n", parent.string());
    return 1;
  }
  const fs::path root = pattern;
  fmt::print("median of {} runs (ratio < 1: ours is faster)\n", kRuns);

  {
    std::vector<ZipEntry> small;
    for (int i = 0; i < 9'999; ++i) small.push_back({fmt::format("lib{:04}.so", i), "x"});
    const fs::path jar = root / "small.jar";
    launcher::test::write_file(jar, launcher::test::build_zip(small));
    compare("9,999 one-byte files", root, jar);
  }
  {
    const std::string big(254ull << 20, 'n');
    const fs::path jar = root / "big.jar";
    launcher::test::write_file(jar, launcher::test::build_zip({{"liba.so", big}, {"libb.so", big}}));
    compare("two 254 MiB entries", root, jar);
    const fs::path natives = root / "versions" / "bench" / "natives";
    const long growth = launcher::test::peak_memory_growth_kib([&] { unpack(natives, jar); });
    fmt::print("two 254 MiB entries: the unpack raised peak memory by {:.1f} MiB\n", growth / 1024.0);
  }
  (void)launcher::platform::remove_tree(root);
  return 0;
}
