// Runs a fuzz target over files instead of under libFuzzer: the product
// compiler's build replays each committed corpus this way, so a crash once
// found and fixed stays fixed without a second compiler.
//   NAME_replay [-rss_limit_mb=N] [-timeout=SECONDS] FILE_OR_FOLDER...
// The two limits read as libFuzzer's do: an input that takes the process
// past N MiB of memory, or runs longer than the time-out, fails the replay.
// Other libFuzzer flags (-max_len=...) are taken and ignored, so that one
// line of limits serves both.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fuzz/fuzz_check.h"

namespace {

using Clock = std::chrono::steady_clock;

// The input under way, for the watchdog to name and time.
std::atomic<const char*> current_input{nullptr};
std::atomic<Clock::rep> current_start{0};

// Polls often enough to stop a blow-up within a few MiB of a second's growth.
void watch(long rss_limit_mb, long timeout_seconds) {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const char* input = current_input.load();
    if (!input) continue;
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    if (rss_limit_mb > 0 && usage.ru_maxrss / 1024 > rss_limit_mb) {
      std::fprintf(stderr, "replay: %s took the process past %ld MiB (%ld MiB)\n", input, rss_limit_mb,
                   usage.ru_maxrss / 1024);
      std::_Exit(1);
    }
    const auto ran = Clock::now() - Clock::time_point(Clock::duration(current_start.load()));
    if (timeout_seconds > 0 && ran > std::chrono::seconds(timeout_seconds)) {
      std::fprintf(stderr, "replay: %s ran longer than %ld s\n", input, timeout_seconds);
      std::_Exit(1);
    }
  }
}

bool read_flag(std::string_view arg, std::string_view name, long& value) {
  if (!arg.starts_with(name)) return false;
  value = std::strtol(std::string(arg.substr(name.size())).c_str(), nullptr, 10);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> inputs;
  long rss_limit_mb = 0, timeout_seconds = 0;
  for (int i = 1; i < argc; ++i) {
    if (read_flag(argv[i], "-rss_limit_mb=", rss_limit_mb) || read_flag(argv[i], "-timeout=", timeout_seconds))
      continue;
    if (std::string_view(argv[i]).starts_with('-')) continue;
    fs::path arg = argv[i];
    if (fs::is_directory(arg)) {
      for (auto& entry : fs::recursive_directory_iterator(arg))
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    } else {
      inputs.push_back(arg);
    }
  }
  std::sort(inputs.begin(), inputs.end());
  if (inputs.empty()) {
    std::fprintf(stderr, "no inputs given\n");
    return 2;
  }
  if (rss_limit_mb > 0 || timeout_seconds > 0) std::thread(watch, rss_limit_mb, timeout_seconds).detach();
  for (auto& path : inputs) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      return 2;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::fprintf(stderr, "%s\n", path.c_str());  // the culprit, should the next call crash
    current_start = Clock::now().time_since_epoch().count();
    current_input = path.c_str();
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    current_input = nullptr;
  }
  std::printf("replayed %zu inputs\n", inputs.size());
  return 0;
}
