// Signs test bundles with the minisign tool, as a release would be signed: a
// fresh key pair per signer (no password), signatures in the prehashed or the
// legacy form, with any trusted comment.
#pragma once

#include <string>
#include <string_view>

#include "support/temp_home.h"

namespace launcher::test {

class MinisignSigner {
 public:
  MinisignSigner();  // generates the key pair; fails the test when the tool is missing

  // The Base64 text of the public-key file: the form the build configures.
  const std::string& public_key() const { return public_key_; }
  // The public key's own line ("RWQ...").
  const std::string& key_line() const { return key_line_; }

  // The Base64 text of the signature file for data, as a manifest carries it.
  std::string sign(std::string_view data, std::string_view trusted_comment, bool legacy = false) const;
  // The signature file itself.
  std::string sign_file_text(std::string_view data, std::string_view trusted_comment,
                             bool legacy = false) const;

 private:
  TempDir dir_;
  std::string public_key_, key_line_;
};

// A trusted comment that names the version the bundle is signed for.
std::string version_comment(std::string_view version);

}  // namespace launcher::test
