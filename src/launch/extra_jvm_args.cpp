/*
 * Builds the list by appending each group only when its value is present or its version test
 * passes; a modern vanilla launch gets at most the base and the agent's arguments.
 */
#include "launch/extra_jvm_args.h"

#include <fmt/format.h>

#include "launch/game_args.h"

namespace launcher::launch {

std::vector<std::string> extra_jvm_args(const ExtraJvmInput& in) {
  using minecraft::meta::LoaderKind;
  std::vector<std::string> out;
  if (in.catalog_base) out.push_back(fmt::format("-Dhearthlode.api={}", *in.catalog_base));
  out.insert(out.end(), in.agent.begin(), in.agent.end());
  // 1.12.2 passes since 12 is below 13; a version without a readable number pair does not.
  if (in.loader == LoaderKind::forge && version_older_than(in.game_version, 13)) {
    out.push_back("-Dfml.ignoreInvalidMinecraftCertificates=true");
    out.push_back("-Dfml.ignorePatchDiscrepancies=true");
  }
  if (version_older_than(in.game_version, 6)) {
    if (in.loader == LoaderKind::forge)
      out.push_back(fmt::format("-Dfml.core.libraries.mirror={}/fmllibs/%s", in.forge_libraries_mirror));
    out.push_back(fmt::format("-Dminecraft.applet.TargetDirectory={}", path_text(in.instance_folder)));
  }
  return out;
}

}  // namespace launcher::launch
