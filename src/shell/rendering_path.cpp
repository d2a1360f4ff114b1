/*
 * Both answers come from environment variables, the first also from whether the machine has a
 * usable GPU render node.
 */
#include "shell/rendering_path.h"

#include <cstdlib>

#include "platform/render_node.h"

namespace launcher::shell {

bool paint_without_compositing() {
  // Being set is enough: a value of 0 counts too.
  for (const char* name : {"WEBKIT_DISABLE_COMPOSITING_MODE", "WEBKIT_DISABLE_DMABUF_RENDERER",
                           "WEBKIT_DMABUF_RENDERER_FORCE_SHM"})
    if (std::getenv(name)) return false;
  return !platform::usable_render_node();
}

bool view_transitions_paint(bool without_compositing) {
  return !without_compositing && !std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE");
}

}  // namespace launcher::shell
