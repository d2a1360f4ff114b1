/*
 * Finds the embedded file a request names, unpacks its Brotli bytes whole into memory, and builds
 * the policy header from text and script hashes. Nothing is cached, so each decompress call does
 * the work again, and a found asset points into the caller's table.
 */
#include "webui/page_assets.h"

#include <brotli/decode.h>
#include <fmt/format.h>

#include <memory>

namespace launcher::webui {

bool is_app_address(std::string_view uri) { return uri.starts_with("hearthlode://app/"); }

const PageAsset* find_asset(const PageAssets& assets, std::string_view request_path) {
  if (auto cut = request_path.find_first_of("?#"); cut != std::string_view::npos)
    request_path = request_path.substr(0, cut);
  // Tested after the cut, so "/?tab=1" is "/" by now and gives the index page.
  if (request_path.empty() || request_path == "/") request_path = "/index.html";
  for (const auto& asset : assets.files)
    if (asset.path == request_path) return &asset;
  return nullptr;
}

Result<std::string> decompress(const PageAsset& asset) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return fail("out of memory");
  std::string out;
  auto* next_in = reinterpret_cast<const uint8_t*>(asset.brotli.data());
  size_t avail_in = asset.brotli.size();
  char buffer[64 * 1024];
  // The whole input is given at once, so a decoder asking for more has met a cut-off stream, which
  // counts as damage; only a full buffer goes round again.
  for (;;) {
    auto* next_out = reinterpret_cast<uint8_t*>(buffer);
    size_t avail_out = sizeof buffer;
    auto status = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(buffer, sizeof buffer - avail_out);
    if (status == BROTLI_DECODER_RESULT_SUCCESS) return out;
    if (status == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return fail(fmt::format("{} is damaged", asset.path));
  }
}

std::string content_security_policy(std::string_view policy_text,
                                    std::span<const std::string_view> script_hashes) {
  std::string out;
  auto add = [&](std::string_view directive) {
    if (!out.empty()) out += "; ";
    out += directive;
  };
  while (!policy_text.empty()) {
    auto end = policy_text.find('\n');
    auto line = policy_text.substr(0, end);
    policy_text = end == std::string_view::npos ? std::string_view() : policy_text.substr(end + 1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // Tested after trimming, so an indented "#" line is skipped too.
    if (line.empty() || line.front() == '#') continue;
    add(line);
  }
  // Browsers keep the first directive of a name, so this one counts only while the policy text has
  // no script-src of its own.
  if (!script_hashes.empty()) {
    std::string scripts = "script-src 'self'";
    for (auto hash : script_hashes) scripts += fmt::format(" {}", hash);
    add(scripts);
  }
  return out;
}

}  // namespace launcher::webui
