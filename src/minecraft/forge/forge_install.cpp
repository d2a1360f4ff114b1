/*
 * Narrows a profile's processors to those the client needs, copies install plans by value, and
 * names the loader for messages.
 */
#include "minecraft/forge/forge_install.h"

#include <algorithm>

namespace launcher::minecraft::forge {

std::vector<Processor> keep_client_processors(std::vector<Processor> processors) {
  std::erase_if(processors, [](const Processor& processor) {
    // An empty list names no side, so its processor is dropped too.
    return processor.sides && std::ranges::find(*processor.sides, "client") == processor.sides->end();
  });
  return processors;
}

ForgeInstall clone_forge_install(const ForgeInstall& plan) { return plan; }

const char* loader_display_name(bool neoforge) { return neoforge ? "NeoForge" : "Forge"; }

}  // namespace launcher::minecraft::forge
