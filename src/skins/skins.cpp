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
  auto [it, inserted] = textures_.try_emplace(hash);
  if (inserted) {
    texture_order_.push_back(hash);
    texture_bytes_ += hash.size();
  }
  texture_bytes_ = texture_bytes_ - it->second.size() + data_url.size();
  it->second = std::move(data_url);
  while (texture_bytes_ > kTextureCacheBytes && !texture_order_.empty()) {
    auto oldest = textures_.find(texture_order_.front());
    texture_bytes_ -= oldest->first.size() + oldest->second.size();
    textures_.erase(oldest);
    texture_order_.pop_front();
  }
}

}  // namespace launcher::skins
