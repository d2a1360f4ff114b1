#include "skins/skins.h"

namespace launcher::skins {

std::optional<std::string> Skins::texture(const std::string& hash) const {
  std::lock_guard lock(textures_mutex_);
  auto it = textures_.find(hash);
  if (it == textures_.end()) return std::nullopt;
  return it->second;
}

void Skins::keep_texture(const std::string& hash, std::string data_url) {
  std::lock_guard lock(textures_mutex_);
  textures_.insert_or_assign(hash, std::move(data_url));
}

}  // namespace launcher::skins
