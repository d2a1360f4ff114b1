// The Microsoft identity platform's OAuth base for personal accounts, below
// which the device-code and token addresses live.
#pragma once

#include <string>

#include "core/endpoints.h"

namespace launcher::msa {

inline std::string microsoft_authority(const Endpoints& endpoints) {
  return endpoints.microsoftLogin + "/consumers/oauth2/v2.0";
}

}  // namespace launcher::msa
