// Measures the game-folder tree walk and copy against the system's own tools
// on one synthetic tree of 50,000 small files, and prints the ratios:
//   folder_tree_size  vs  du -sb
//   copy_tree         vs  cp -a
// Usage: folder_bench [parent folder for the tree, default the temp folder]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "run_tool.h"
#include "platform/copy_tree.h"
#include "platform/folder_sizes.h"
#include "platform/path_changes.h"

namespace {

namespace fs = std::filesystem;
using launcher::platform::copy_tree;
using launcher::platform::folder_tree_size;
using launcher::platform::remove_tree;

constexpr int kTop = 20, kSub = 25, kFilesPerFolder = 100;  // 50,000 files
constexpr int kRuns = 5;

// Assets-like files: mostly a few KiB, now and then a larger one.
std::uint64_t make_tree(const fs::path& root) {
  std::mt19937 random(42);
  std::uniform_int_distribution<int> small(0, 8191);
  std::string bytes(256 * 1024, 'x');
  std::uint64_t total = 0;
  for (int t = 0; t < kTop; ++t) {
    for (int s = 0; s < kSub; ++s) {
      fs::path folder = root / fmt::format("{:02x}", t) / fmt::format("{:02x}", s);
      fs::create_directories(folder);
      for (int f = 0; f < kFilesPerFolder; ++f) {
        std::size_t size = (f == 0) ? bytes.size() : static_cast<std::size_t>(small(random));
        std::ofstream(folder / fmt::format("{:04x}.bin", f), std::ios::binary).write(bytes.data(), size);
        total += size;
      }
    }
  }
  return total;
}

// Median milliseconds of kRuns timed calls; `between` runs untimed after each.
double median_ms(const std::function<void()>& timed, const std::function<void()>& between = {}) {
  std::vector<double> ms;
  for (int i = 0; i < kRuns; ++i) {
    auto start = std::chrono::steady_clock::now();
    timed();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (between) between();
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

void report(const char* ours_name, double ours, const char* reference_name, double reference) {
  fmt::print("{:<18} {:9.1f} ms   {:<10} {:9.1f} ms   ratio {:.2f}\n", ours_name, ours, reference_name, reference,
             ours / reference);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path parent = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  std::string pattern = (parent / "hearthlode-folder-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    fmt::print(stderr, "cannot make a folder in {}\n", parent.string());
    return 1;
  }
  const fs::path root = pattern, tree = root / "tree", copy = root / "copy";
  const std::uint64_t bytes = make_tree(tree);
  fmt::print("tree: {} files, {:.1f} MiB in {}\n", kTop * kSub * kFilesPerFolder, bytes / 1048576.0, tree.string());

  // Warm the caches once for both sides.
  if (folder_tree_size(tree) != bytes) fmt::print(stderr, "folder_tree_size disagrees with the tree\n");
  bench::run_tool({"du", "-sb", tree.string()});

  std::uint64_t sink = 0;
  double walk = median_ms([&] { sink += folder_tree_size(tree); });
  double du = median_ms([&] { bench::run_tool({"du", "-sb", tree.string()}); });

  auto clear_copy = [&] { (void)remove_tree(copy); };
  double ours = median_ms(
      [&] {
        if (auto ec = copy_tree(tree, copy, nullptr)) fmt::print(stderr, "copy_tree: {}\n", ec.code.message());
      },
      clear_copy);
  double cp = median_ms([&] { bench::run_tool({"cp", "-a", tree.string(), copy.string()}); }, clear_copy);

  fmt::print("median of {} runs (ratio < 1: ours is faster)\n", kRuns);
  report("folder_tree_size", walk, "du -sb", du);
  report("copy_tree", ours, "cp -a", cp);

  (void)remove_tree(root);
  return sink == 0 ? 1 : 0;
}
