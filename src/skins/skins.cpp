/*
 * Bounds the texture cache by bytes, dropping the entries added first; a read does not renew an
 * entry.
 */
#include "skins/skins.h"

namespace launcher::skins {

std::optional<std::string> Skins::texture(const std::string& hash) const {
  return textures_.with([&](const Textures& textures) -> std::optional<std::string> {
    auto it = textures.by_hash.find(hash);
    if (it == textures.by_hash.end()) return std::nullopt;
    return it->second;
  });
}

void Skins::keep_texture(const std::string& hash, std::string data_url) {
  textures_.with([&](Textures& textures) {
    auto [it, inserted] = textures.by_hash.try_emplace(hash);
    // A known hash keeps its place in the order, and its key is counted once.
    if (inserted) {
      textures.order.push_back(hash);
      textures.bytes += hash.size();
    }
    // A new entry's value is still empty here, so nothing is subtracted for it.
    textures.bytes = textures.bytes - it->second.size() + data_url.size();
    it->second = std::move(data_url);
    // An entry larger than the bound by itself empties the cache, itself included.
    while (textures.bytes > kTextureCacheBytes && !textures.order.empty()) {
      auto oldest = textures.by_hash.find(textures.order.front());
      textures.bytes -= oldest->first.size() + oldest->second.size();
      textures.by_hash.erase(oldest);
      textures.order.pop_front();
    }
  });
}

}  // namespace launcher::skins
