// The two forms a relay is reached in, as a test's parameter: raw TCP
// (false) and a WebSocket (true).
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace launcher::test {

inline std::string relay_form_name(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "WebSocket" : "Tcp";
}

}  // namespace launcher::test
