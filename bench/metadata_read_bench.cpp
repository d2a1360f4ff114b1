// Reads asset indexes of 4,000 and 5,000 entries and a full-size version
// document with the strict record reader and, for reference, builds
// nlohmann's DOM of the same bytes, and prints the ratios (below 1: the
// record reader is faster).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "minecraft/meta/asset_index.h"
#include "minecraft/meta/metadata_cache.h"

namespace {

using launcher::minecraft::meta::parse_asset_index;
using launcher::minecraft::meta::parse_version_json;

// Odd, so the middle of the sorted times, index 15 / 2 = 7, is a real sample with seven on either
// side.
constexpr int kRuns = 15;

// Forty lowercase hex digits, the length of a SHA-1 in hex. The unsigned product wraps instead of
// overflowing, and the odd factor keeps different i apart: 0 gives all zeros, 1 gives 32 zeros and
// then 9e3779b1.
std::string hash_of(int i) { return fmt::format("{:040x}", static_cast<unsigned>(i) * 2654435761u); }

std::string asset_index(int count) {
  std::string out = R"({"objects":{)";
  for (int i = 0; i < count; ++i) {
    // Seven entries share each thing_ folder, while the full i in the variant keeps every key
    // unique: i = 8 gives thing_1/variant_8 with size 1296. The doubled braces come out of fmt as
    // single ones.
    out += fmt::format(R"({}"minecraft/sounds/block/thing_{}/variant_{}.ogg":{{"hash":"{}","size":{}}})",
                       i ? "," : "", i / 7, i, hash_of(i), 1000 + i * 37);
  }
  // Not a format string, so these are two real braces: one closes "objects", the other the
  // document.
  return out + "}}";
}

// Shaped like a current game version: about a hundred libraries, most with
// rules and classifiers, and ruled argument lists.
std::string version_document() {
  std::string libraries;
  for (int i = 0; i < 110; ++i) {
    std::string artifact = fmt::format(
        R"({{"path":"org/lib{0}/lib{0}/3.{0}/lib{0}-3.{0}.jar","sha1":"{1}","size":{2},"url":"https://libraries.example/org/lib{0}/lib{0}/3.{0}/lib{0}-3.{0}.jar"}})",
        i, hash_of(i), 10000 + i);
    // The same artifact object goes in three times, as the main download and as both classifiers.
    // It is passed as an argument, so fmt does not read its braces again.
    libraries += fmt::format(
        R"({}{{"downloads":{{"artifact":{},"classifiers":{{"natives-linux":{},"natives-osx":{}}}}},"name":"org.lib{}:lib{}:3.{}","rules":[{{"action":"allow"}},{{"action":"disallow","os":{{"name":"osx"}}}}],"extract":{{"exclude":["META-INF/"]}}}})",
        i ? "," : "", artifact, artifact, artifact, i, i, i);
  }
  std::string game = R"("--username","${auth_player_name}","--version","${version_name}","--gameDir","${game_directory}")";
  // The list already has entries, so each addition starts with a comma. For i = 3 the value ends
  // in ${w3}.
  for (int i = 0; i < 20; ++i)
    game += fmt::format(R"(,{{"rules":[{{"action":"allow","features":{{"has_custom_resolution":true}}}}],"value":["--width","${{w{}}}"]}})", i);
  // The adjacent literals join into one format string, whose five placeholders are filled strictly
  // in order: game arguments, index hash, client hash, libraries, logging hash.
  return fmt::format(
      R"({{"arguments":{{"game":[{}],"jvm":[{{"rules":[{{"action":"allow","os":{{"name":"osx"}}}}],"value":["-XstartOnFirstThread"]}},"-Djava.library.path=${{natives_directory}}","-cp","${{classpath}}"]}},)"
      R"("assetIndex":{{"id":"17","sha1":"{}","size":444,"totalSize":9999,"url":"https://meta.example/17.json"}},"assets":"17",)"
      R"("downloads":{{"client":{{"sha1":"{}","size":1,"url":"https://c.example/client.jar"}}}},"id":"1.21",)"
      R"("javaVersion":{{"component":"java-runtime-delta","majorVersion":21}},"libraries":[{}],)"
      R"("logging":{{"client":{{"argument":"-Dlog4j.configurationFile=${{path}}","file":{{"id":"client-1.12.xml","sha1":"{}","size":888,"url":"https://l.example/x.xml"}},"type":"log4j2-xml"}}}},)"
      R"("mainClass":"net.minecraft.client.main.Main","type":"release"}})",
      game, hash_of(1), hash_of(2), libraries, hash_of(3));
}

double median_ms(const std::function<void()>& run) {
  std::vector<double> ms;
  for (int i = 0; i < kRuns; ++i) {
    auto start = std::chrono::steady_clock::now();
    run();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// `ours` takes no input, so the caller must have it parse the same document as `bytes`, or the
// ratio compares different work.
void compare(const char* name, const std::string& bytes, const std::function<bool()>& ours) {
  // An untimed first call, so that a quick refusal is never timed as a fast read.
  if (!ours()) {
    fmt::print(stderr, "{}: the record reader refused the document\n", name);
    std::exit(1);
  }
  double reader = median_ms([&] { (void)ours(); });
  // The value is destroyed inside the timed call, so freeing the DOM counts, just as the reader's
  // discarded result does above.
  double dom = median_ms([&] {
    auto value = nlohmann::json::parse(bytes);
    if (value.is_null()) std::exit(1);
  });
  fmt::print("{:<18} {:7.0f} KiB   record reader {:7.2f} ms   nlohmann::json::parse {:7.2f} ms   ratio {:.2f}\n", name,
             bytes.size() / 1024.0, reader, dom, reader / dom);
}

}  // namespace

int main() {
  const std::string index = asset_index(4000);
  // A newer game's index: past the size from which its objects are counted
  // before they are read.
  const std::string larger = asset_index(5000);
  const std::string version = version_document();
  compare("asset index", index, [&] { return parse_asset_index("https://x/i.json", index).has_value(); });
  compare("larger index", larger, [&] { return parse_asset_index("https://x/i.json", larger).has_value(); });
  compare("version document", version, [&] { return parse_version_json("https://x/v.json", version).has_value(); });
  fmt::print("median of {} runs (ratio < 1: the record reader is faster)\n", kRuns);
}
