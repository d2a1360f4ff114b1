// Measures Play from the `launch_profile` command to the game's process
// started, through the headless harness against the launch tests' fake
// services on loopback, for a game version with 4,000 asset objects, and
// prints the ratios:
//   warm launch (everything installed)  vs  find <game folder> -printf '%s\n'
//   cold first launch (empty folders)   vs  curl --parallel --parallel-max 32
//                                           fetching the same files from the
//                                           same server
// The runtime's `bin/java` writes one byte into a pipe before it becomes the
// game's Java, which marks the moment the process has started.
// Usage: launch_bench   (beside the built harness; needs javac, jar, java, find, curl)
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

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

[[noreturn]] void give_up(const std::string& why) {
  fmt::print(stderr, "launch_bench: {}\n", why);
  std::exit(1);
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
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

// From the `launch_profile` line to the game's process started.
struct Span {
  Clock::time_point start, started;
  double took_ms() const { return ms(started - start); }
};

// A signed-in harness with its own home folder.
class Player {
 public:
  Player(const FakeGameServices& services, const StartMarker& marker)
      : marker_(marker),
        session_(HeadlessSession::Options{.loopback_base = services.url(),
                                          .endpoint_overrides = services.endpoint_overrides()}) {
    if (call("get_catalog")["value"]["name"] != "Fake backend") give_up("the harness did not get the catalog");
    if (call("login_offline", {{"username", "Steve"}, {"remember", false}})["ok"] != true)
      give_up("offline sign-in failed");
  }
  ~Player() { session_.finish(); }

  fs::path game_folder() const { return home_.data_home() / "Hearthlode" / "minecraft"; }

  // One Play to the game's process; the game is stopped again before it answers.
  Span launch() {
    const std::size_t from = session_.lines().size();
    const auto start = Clock::now();
    session_.send(++id_, "launch_profile", {{"profileId", "bench"}});
    const auto started = marker_.next();
    auto answer = session_.answer(id_, kLaunchWait);
    if (!answer || !(*answer)["value"].is_null())
      give_up(fmt::format("launch_profile answered {}", answer ? answer->dump() : "nothing"));
    auto done = session_.event_index("launch:done", from, kLaunchWait);
    if (!done) give_up("no launch:done");
    if (call("stop_game")["value"] != true) give_up("stop_game found no game");
    if (!session_.event_index("game:exited", *done, kLaunchWait)) give_up("no game:exited");
    return {start, started};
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

Clock::duration run_tool(const std::string& program, std::vector<std::string> args) {
  const auto start = Clock::now();
  auto child = launcher::platform::ChildProcess::start(
      {.program = program, .args = std::move(args), .search_path = true}, launcher::platform::Stdio::null,
      launcher::platform::Stdio::inherit);
  if (!child) give_up(fmt::format("cannot start {}: {}", program, child.error()));
  auto status = child->wait();
  const auto took = Clock::now() - start;
  if (status.code != 0) give_up(fmt::format("{} failed", program));
  return took;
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
  fmt::print("  cold launch {:.0f} ms: first file request at {:.0f} ms, {} requests over {:.0f} ms, last one to "
             "process {:.0f} ms\n",
             span.took_ms(), ms(*first - span.start), count, ms(*last - *first), ms(span.started - *last));
}

void report(const char* ours_name, double ours, const char* reference_name, double reference) {
  fmt::print("{:<24} {:9.1f} ms   {:<30} {:9.1f} ms   ratio {:.2f}\n", ours_name, ours, reference_name, reference,
             ours / reference);
}

}  // namespace

int main() {
  if (!launcher::test::java_tools_available()) give_up("javac, jar and java are needed");
  TempDir scratch;
  StartMarker marker(scratch / "started");
  FakeGameServices services({.asset_objects = kAssetObjects, .java_prelude = marker.prelude()});
  services.set_profiles(json::array(
      {{{"id", "bench"}, {"name", "bench"}, {"gameVersion", FakeGameServices::kGameVersion}, {"loader", "Vanilla"}}}));

  // Each measure is taken right after its reference, so that both see the
  // same load on a shared machine.
  std::vector<double> cold, warm, walk, curl;
  std::set<std::string> fetched;
  std::uint64_t files = 0;
  const fs::path config = scratch / "curl.conf";
  for (int round = 0; round < kColdRuns; ++round) {
    Player player(services, marker);
    const std::size_t before = services.server().requests().size();
    const auto span = player.launch();
    cold.push_back(span.took_ms());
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
      curl.push_back(ms(run_tool("curl", {"--parallel", "--parallel-max", std::to_string(kCurlParallel),
                                          "--create-dirs", "--no-progress-meter", "-f", "-K", config.string()})));
    }
    if (round > 0) continue;

    const auto folder = player.game_folder().string();
    for (const auto& entry : fs::recursive_directory_iterator(player.game_folder()))
      if (entry.is_regular_file()) ++files;
    for (int run = 0; run < kWarmRuns; ++run) {
      warm.push_back(player.launch().took_ms());
      walk.push_back(ms(run_tool("find", {folder, "-printf", "%s\\n"})));
    }
  }

  fmt::print("game folder: {} files after the first launch; {} files fetched from the loopback server\n", files,
             fetched.size());
  fmt::print("median of {} warm launches and walks, {} cold launches and curl runs (ratio < 1: ours is faster)\n",
             kWarmRuns, kColdRuns);
  report("warm launch to process", median(warm), "find -printf %s", median(walk));
  report("cold launch to process", median(cold), "curl --parallel-max 32", median(curl));
  return 0;
}
