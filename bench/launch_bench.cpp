// Measures Play from the `launch_profile` command to the game's process
// started, through the headless harness against the launch tests' fake
// services on loopback, for a game version with 4,000 asset objects, and
// prints the ratios:
//   warm launch (everything installed)  vs  find <game folder> -printf '%s\n'
//   cold first launch (empty folders)   vs  curl --parallel --parallel-max 32
//                                           fetching the same files from the
//                                           same server
//   the same, every file answered after 30 ms (a distant host's round trip)
//   the same, both sides held to two cores (taskset -c 0,1)
// and where a warm launch spends its time, stage by stage. Beside each wall
// time it gives the CPU time (user + system) that side spent, in all and per
// 1,000 files: the harness's from the command to the game's process, the
// tool's for its whole run.
// The runtime's `bin/java` writes one byte into a pipe before it becomes the
// game's Java, which marks the moment the process has started.
// Usage: launch_bench   (beside the built harness; needs javac, jar, java, find, curl)
//        HEARTHLODE_HEADLESS=<another build>/tools/headless/hearthlode_headless launch_bench
//            measures that build's harness instead, so that two versions are
//            compared by one benchmark in one sitting.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "cpu_seconds.h"
#include "platform/child_process.h"
#include "support/fake_game_services.h"
#include "support/headless_session.h"
#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using launcher::test::FakeGameServices;
using launcher::test::HeadlessSession;
using launcher::test::TempDir;
using launcher::test::TempHome;
using nlohmann::json;

constexpr int kAssetObjects = 4000;
constexpr int kWarmRuns = 9;
constexpr int kColdRuns = 5;
constexpr int kCurlParallel = 32;
constexpr auto kLaunchWait = 120s;
// The pause before every file's answer in the far-server measure.
constexpr auto kFarServerDelay = 30ms;
// What the two-core measure runs both sides under.
const std::vector<std::string> kTwoCores = {"taskset", "-c", "0,1"};

[[noreturn]] void give_up(const std::string& why) {
  fmt::print(stderr, "launch_bench: {}\n", why);
  std::exit(1);
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One side's run: its wall time and the CPU time it spent.
struct Sample {
  double wall_ms = 0;
  double cpu_ms = 0;
};

double median_wall(const std::vector<Sample>& samples) {
  std::vector<double> values;
  for (const auto& sample : samples) values.push_back(sample.wall_ms);
  return median(std::move(values));
}

double median_cpu(const std::vector<Sample>& samples) {
  std::vector<double> values;
  for (const auto& sample : samples) values.push_back(sample.cpu_ms);
  return median(std::move(values));
}

// The pipe the game's `bin/java` writes its byte into. Held open for reading
// and writing, so that neither side ever waits for the other to open it.
class StartMarker {
 public:
  explicit StartMarker(const fs::path& path) : path_(path) {
    if (::mkfifo(path.c_str(), 0600) != 0) give_up("cannot make the marker pipe");
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) give_up("cannot open the marker pipe");
  }
  ~StartMarker() { ::close(fd_); }
  std::string prelude() const { return fmt::format("printf x > '{}'\n", path_.string()); }

  // When the next game process wrote its byte.
  Clock::time_point next() const {
    pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
    if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kLaunchWait).count())) != 1)
      give_up("no game process started");
    const auto at = Clock::now();
    char byte = 0;
    if (::read(fd_, &byte, 1) != 1) give_up("cannot read the marker pipe");
    return at;
  }

 private:
  fs::path path_;
  int fd_ = -1;
};

// The launch's progress stages a warm launch passes, in order, each named
// for the work that runs from it to the next one.
struct Stage {
  const char* detail;  // the `detail` of the stage's launch:progress event
  const char* work;
};
constexpr Stage kStages[] = {
    {"Signing in", "sign-in"},
    {"Reading version info", "version manifest and document"},
    {"Planning downloads", "library plan, asset index, Java runtime"},
    {"Checking files", "download filter (metadata reads)"},
    {"Starting Minecraft", "natives, arguments, process start"},
};
constexpr std::size_t kStageCount = std::size(kStages);

// From the `launch_profile` line to the game's process started, with when
// each stage's event was read (the start where one did not come) and the CPU
// time the harness spent meanwhile.
struct Span {
  Clock::time_point start, started;
  std::array<Clock::time_point, kStageCount> stages{};
  double cpu_ms = 0;
  double took_ms() const { return ms(started - start); }
  Sample sample() const { return {took_ms(), cpu_ms}; }
};

// A signed-in harness with its own home folder.
class Player {
 public:
  Player(const FakeGameServices& services, const StartMarker& marker, std::vector<std::string> run_under = {})
      : marker_(marker),
        session_(HeadlessSession::Options{.loopback_base = services.url(),
                                          .endpoint_overrides = services.endpoint_overrides(),
                                          .run_under = std::move(run_under)}) {
    if (call("get_catalog")["value"]["name"] != "Fake backend") give_up("the harness did not get the catalog");
    if (call("login_offline", {{"username", "Steve"}, {"remember", false}})["ok"] != true)
      give_up("offline sign-in failed");
  }
  ~Player() { session_.finish(); }

  fs::path game_folder() const { return home_.data_home() / "Hearthlode" / "minecraft"; }

  // One Play to the game's process; the game is stopped again before it answers.
  Span launch() {
    const std::size_t from = session_.lines().size();
    const pid_t harness = session_.pid();
    const double cpu_before = bench::process_cpu_seconds(harness);
    const auto start = Clock::now();
    session_.send(++id_, "launch_profile", {{"profileId", "bench"}});
    // The harness's lines are read while the game starts, so that each is
    // stamped when it came; its CPU time is read the moment the game started.
    auto starting = std::async(std::launch::async, [this, harness] {
      const auto at = marker_.next();
      return std::pair{at, bench::process_cpu_seconds(harness)};
    });
    auto done = session_.event_index("launch:done", from, kLaunchWait);
    if (!done) give_up("no launch:done");
    const auto [started, cpu_after] = starting.get();
    if (cpu_before < 0 || cpu_after < 0) give_up("cannot read the harness's CPU time");
    Span span{start, started};
    span.cpu_ms = (cpu_after - cpu_before) * 1000;
    span.stages.fill(start);
    for (std::size_t i = from; i < *done; ++i) {
      const auto& line = session_.lines()[i];
      if (!line.is_object() || line.value("event", "") != "launch:progress") continue;
      const auto detail = line["payload"].value("detail", "");
      for (std::size_t stage = 0; stage < kStageCount; ++stage)
        if (detail == kStages[stage].detail) span.stages[stage] = session_.line_times()[i];
    }
    auto answer = session_.answer(id_, kLaunchWait);
    if (!answer || !(*answer)["value"].is_null())
      give_up(fmt::format("launch_profile answered {}", answer ? answer->dump() : "nothing"));
    if (call("stop_game")["value"] != true) give_up("stop_game found no game");
    if (!session_.event_index("game:exited", *done, kLaunchWait)) give_up("no game:exited");
    return span;
  }

 private:
  json call(const std::string& cmd, const json& args = json::object()) {
    session_.send(++id_, cmd, args);
    auto answer = session_.answer(id_, kLaunchWait);
    if (!answer) give_up(fmt::format("{} got no answer", cmd));
    return *answer;
  }

  const StartMarker& marker_;
  TempHome home_;  // before the session: the harness inherits its folders
  HeadlessSession session_;
  int id_ = 0;
};

Sample run_tool(const std::string& program, std::vector<std::string> args,
                const std::vector<std::string>& wrapper = {}) {
  const auto spec = launcher::test::run_under(wrapper, {.program = program, .args = std::move(args), .search_path = true});
  const double cpu_before = bench::children_cpu_seconds();
  const auto start = Clock::now();
  auto child = launcher::platform::ChildProcess::start(spec, launcher::platform::Stdio::null,
                                                       launcher::platform::Stdio::inherit);
  if (!child) give_up(fmt::format("cannot start {}: {}", program, child.error()));
  auto status = child->wait();
  const auto took = Clock::now() - start;
  if (status.code != 0) give_up(fmt::format("{} failed", program));
  return {ms(took), (bench::children_cpu_seconds() - cpu_before) * 1000};
}

// The curl configuration fetching every path into its own place under `into`.
std::string curl_config(const FakeGameServices& services, const std::set<std::string>& paths, const fs::path& into) {
  std::string out;
  for (const auto& path : paths)
    out += fmt::format("url = \"{}\"\noutput = \"{}{}\"\n", services.url(path), into.string(), path);
  return out;
}

// Where a cold launch spends its time: before its first file request, over
// its file requests, and from the last one to the game's process.
void print_cold_breakdown(const Span& span, const std::vector<launcher::test::RecordedRequest>& requests,
                          std::size_t from) {
  std::optional<Clock::time_point> first, last;
  std::size_t count = 0;
  for (std::size_t i = from; i < requests.size(); ++i) {
    const auto& request = requests[i];
    if (request.method != "GET" || request.path().starts_with("/api/") || request.received > span.started) continue;
    if (!first) first = request.received;
    last = request.received;
    ++count;
  }
  if (!first) return;
  fmt::print("  cold launch {:.0f} ms ({:.0f} ms CPU): first file request at {:.0f} ms, {} requests over {:.0f} ms, "
             "last one to process {:.0f} ms\n",
             span.took_ms(), span.cpu_ms, ms(*first - span.start), count, ms(*last - *first),
             ms(span.started - *last));
}

// The median time of each warm stage, from its event to the next one's (the
// last to the process), and from the command to the first event.
void print_warm_breakdown(const std::vector<Span>& spans) {
  auto median_of = [&](auto part) {
    std::vector<double> values;
    for (const auto& span : spans) values.push_back(part(span));
    return median(values);
  };
  fmt::print("  warm launch split (medians): command to first stage {:.1f} ms",
             median_of([](const Span& s) { return ms(s.stages.front() - s.start); }));
  for (std::size_t stage = 0; stage < kStageCount; ++stage) {
    fmt::print(", {} {:.1f} ms", kStages[stage].work, median_of([&](const Span& s) {
                 return ms((stage + 1 < kStageCount ? s.stages[stage + 1] : s.started) - s.stages[stage]);
               }));
  }
  fmt::print("\n");
}

void print_table_head() {
  fmt::print("{:<36} {:>6} {:>9} {:>9} {:>17} {:>10} {:>9}\n", "measure (medians)", "files", "wall ms", "CPU ms",
             "CPU ms/1000 files", "wall ratio", "CPU ratio");
}

void print_row(const std::string& name, std::size_t files, double wall_ms, double cpu_ms, double reference_wall_ms,
               double reference_cpu_ms) {
  fmt::print("{:<36} {:>6} {:>9.1f} {:>9.1f} {:>17.1f} {:>10.2f} {:>9.2f}\n", name, files, wall_ms, cpu_ms,
             cpu_ms * 1000 / static_cast<double>(files), wall_ms / reference_wall_ms, cpu_ms / reference_cpu_ms);
}

// Ours against the reference over the same files: a row each, the ratios
// ours / reference (below 1: ours spends less).
void report(const std::string& ours_name, const std::vector<Sample>& ours, const std::string& reference_name,
            const std::vector<Sample>& reference, std::size_t files) {
  const double wall = median_wall(reference), cpu = median_cpu(reference);
  print_row(ours_name, files, median_wall(ours), median_cpu(ours), wall, cpu);
  print_row(reference_name, files, wall, cpu, wall, cpu);
}

// Cold launches, each in a fresh home, and curl fetching the same files
// right after each, both under run_under.
struct ColdMeasure {
  std::vector<Sample> ours, curl;
};

ColdMeasure measure_cold(FakeGameServices& services, const StartMarker& marker, const std::set<std::string>& fetched,
                         const fs::path& config, const std::vector<std::string>& run_under) {
  ColdMeasure out;
  for (int round = 0; round < kColdRuns; ++round) {
    {
      Player player(services, marker, run_under);
      const std::size_t before = services.server().requests().size();
      const auto span = player.launch();
      out.ours.push_back(span.sample());
      print_cold_breakdown(span, services.server().requests(), before);
    }
    TempDir into;
    std::ofstream(config) << curl_config(services, fetched, into.path());
    out.curl.push_back(run_tool("curl",
                                {"--parallel", "--parallel-max", std::to_string(kCurlParallel), "--create-dirs",
                                 "--no-progress-meter", "-f", "-K", config.string()},
                                run_under));
  }
  return out;
}

}  // namespace

int main() {
  if (!launcher::test::java_tools_available()) give_up("javac, jar and java are needed");
  fmt::print("harness: {}\n", HeadlessSession::harness_path());
  TempDir scratch;
  StartMarker marker(scratch / "started");
  FakeGameServices services({.asset_objects = kAssetObjects, .java_prelude = marker.prelude()});
  services.set_profiles(json::array(
      {{{"id", "bench"}, {"name", "bench"}, {"gameVersion", FakeGameServices::kGameVersion}, {"loader", "Vanilla"}}}));

  // Each measure is taken right after its reference, so that both see the
  // same load on a shared machine.
  std::vector<Sample> cold, warm, walk, curl;
  std::vector<Span> warm_spans;
  std::set<std::string> fetched;
  std::uint64_t files = 0;
  const fs::path config = scratch / "curl.conf";
  for (int round = 0; round < kColdRuns; ++round) {
    Player player(services, marker);
    const std::size_t before = services.server().requests().size();
    const auto span = player.launch();
    cold.push_back(span.sample());
    print_cold_breakdown(span, services.server().requests(), before);
    if (round == 0) {
      // Every file the first launch fetched, for curl; the backend's catalog
      // and event stream run beside the launch and are not its files.
      auto requests = services.server().requests();
      for (std::size_t i = before; i < requests.size(); ++i)
        if (requests[i].method == "GET" && !requests[i].path().starts_with("/api/"))
          fetched.insert(requests[i].path());
    }
    {
      TempDir into;
      std::ofstream(config) << curl_config(services, fetched, into.path());
      curl.push_back(run_tool("curl", {"--parallel", "--parallel-max", std::to_string(kCurlParallel), "--create-dirs",
                                       "--no-progress-meter", "-f", "-K", config.string()}));
    }
    if (round > 0) continue;

    const auto folder = player.game_folder().string();
    for (const auto& entry : fs::recursive_directory_iterator(player.game_folder()))
      if (entry.is_regular_file()) ++files;
    for (int run = 0; run < kWarmRuns; ++run) {
      warm_spans.push_back(player.launch());
      warm.push_back(warm_spans.back().sample());
      walk.push_back(run_tool("find", {folder, "-printf", "%s\\n"}));
    }
  }

  fmt::print("far server: every file answered after {} ms\n", kFarServerDelay.count());
  services.slow_down("/", kFarServerDelay);
  const auto far = measure_cold(services, marker, fetched, config, {});
  services.slow_down("/", 0ms);

  fmt::print("two cores: both sides under {}\n", fmt::join(kTwoCores, " "));
  const auto two_cores = measure_cold(services, marker, fetched, config, kTwoCores);

  fmt::print("game folder: {} files after the first launch; {} files fetched from the loopback server\n", files,
             fetched.size());
  print_warm_breakdown(warm_spans);
  fmt::print("median of {} warm launches and walks, {} cold launches and curl runs each (ratio < 1: ours spends "
             "less)\n",
             kWarmRuns, kColdRuns);
  print_table_head();
  report("warm launch to process", warm, "find -printf %s", walk, files);
  report("cold launch to process", cold, "curl --parallel-max 32", curl, fetched.size());
  report("cold launch, far server", far.ours, "curl --parallel-max 32, far server", far.curl, fetched.size());
  report("cold launch, two cores", two_cores.ours, "curl --parallel-max 32, two cores", two_cores.curl,
         fetched.size());
  fmt::print("(CPU: user + system; the harness's from the command to the game's process, the tools' whole runs)\n");
  return 0;
}
