/*
 * Folds a game's version document into a loader's by filling the loader's gaps from the game's.
 * Both come by value, so libraries and single fields are moved across instead of copied.
 */
#include <string>
#include <unordered_set>

#include "minecraft/meta/version_json.h"

namespace launcher::minecraft::meta {

namespace {

template <class T>
void take_if_absent(std::optional<T>& child, std::optional<T>& parent) {
  if (!child) child = std::move(parent);
}

void append(std::vector<Arg>& to, std::vector<Arg>& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

VersionJson merge_loader_profile(VersionJson child, VersionJson parent) {
  std::unordered_set<std::string> child_keys;
  // Parent libraries never enter this set, so two of them sharing a key both stay when the child
  // lacks it.
  child_keys.reserve(child.libraries.size());
  for (const auto& library : child.libraries) child_keys.insert(library_key(library.name));
  for (auto& library : parent.libraries)
    if (!child_keys.contains(library_key(library.name))) child.libraries.push_back(std::move(library));

  // The result holds arguments even when neither document does. Parent game [a] with child game
  // [b] gives [a, b].
  Arguments merged = parent.arguments.value_or(Arguments{});
  if (child.arguments) {
    append(merged.game, child.arguments->game);
    append(merged.jvm, child.arguments->jvm);
  }
  child.arguments = std::move(merged);

  // The id isn't filled in: the child's stays.
  take_if_absent(child.mainClass, parent.mainClass);
  take_if_absent(child.minecraftArguments, parent.minecraftArguments);
  take_if_absent(child.assetIndex, parent.assetIndex);
  take_if_absent(child.downloads, parent.downloads);
  take_if_absent(child.javaVersion, parent.javaVersion);
  take_if_absent(child.logging, parent.logging);
  take_if_absent(child.type, parent.type);
  return child;
}

}  // namespace launcher::minecraft::meta
