/*
 * Answers the registered Endpoints by reference, or one static default set every caller shares.
 */
#include "core/endpoints.h"

namespace launcher {

const Endpoints& endpoints(const App& app) {
  static const Endpoints defaults;
  if (const Endpoints* registered = app.try_state<Endpoints>()) return *registered;
  return defaults;
}

}  // namespace launcher
