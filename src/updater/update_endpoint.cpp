/*
 * Builds the address of an update check by joining base and path, checking the result as an
 * absolute http or https URL, and only then filling in the placeholders.
 */
#include "updater/update_endpoint.h"

#include <boost/url/parse.hpp>
#include <fmt/format.h>

namespace launcher::updater {
namespace {

std::string replace_every(std::string text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement that contains the searched text
  // cannot loop forever.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

Result<std::string> update_endpoint(std::string_view base, const EndpointValues& values) {
  std::string address = std::string(base) + std::string(kUpdatePath);
  // Braces are no URL characters: the parsed address holds them
  // percent-encoded, and the placeholders are filled in that form.
  std::string encoded = replace_every(replace_every(address, "{", "%7B"), "}", "%7D");
  auto parsed = boost::urls::parse_absolute_uri(encoded);
  if (!parsed) return fail(fmt::format("bad update address {}: {}", address, parsed.error().message()));
  if (parsed->scheme_id() != boost::urls::scheme::http && parsed->scheme_id() != boost::urls::scheme::https)
    return fail(fmt::format("the update endpoint {} is neither http nor https", address));

  // By now "{{target}}" reads "%7B%7Btarget%7D%7D", so the search uses that form; with "linux" and
  // "x86_64" the path continues "/linux/x86_64/".
  encoded = replace_every(std::move(encoded), "%7B%7Btarget%7D%7D", values.target);
  encoded = replace_every(std::move(encoded), "%7B%7Barch%7D%7D", values.arch);
  return replace_every(std::move(encoded), "%7B%7Bcurrent_version%7D%7D", values.current_version);
}

}  // namespace launcher::updater
