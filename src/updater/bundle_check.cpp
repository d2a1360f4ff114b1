#include "updater/bundle_check.h"

#include "platform/native_program.h"
#include "updater/minisign.h"

namespace launcher::updater {

Result<void> check_bundle(const UpdaterConfig& config, std::string_view signature, std::string_view bundle,
                          std::string_view version) {
  TRY(verify_release(config.public_key, signature, bundle, version, config.platform()));
  // Once it replaces the program's file, a program that cannot start here
  // leaves the player with no launcher at all.
  if (!platform::is_native_program(bundle)) return fail("the update is not a program for this computer");
  return {};
}

}  // namespace launcher::updater
