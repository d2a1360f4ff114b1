// The minisign readers on text a release manifest or the build could carry,
// and the check of a signature that reads against a fixed key: it must
// refuse, since nobody holds that key's secret half.
#include "fuzz/fuzz_check.h"
#include "updater/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace launcher;
  auto text = fuzz::as_text(data, size);
  auto key = updater::parse_public_key(text);
  auto signature = updater::parse_signature(text);
  updater::signed_version(text);
  if (signature) {
    updater::signed_version(signature->trusted_comment);
    updater::MinisignPublicKey stranger;
    stranger.key_id = signature->key_id;
    stranger.key.fill(0x42);
    fuzz::check(!updater::verify_signature(stranger, *signature, text), "a made-up signature never verifies");
  }
  if (key && signature) updater::verify_signature(*key, *signature, "bundle");
  return 0;
}
