#include "http/client.h"

namespace launcher::http {

using namespace std::chrono_literals;

ClientOptions shared_client_options() {
  return {.connect_timeout = 15s, .read_timeout = 30s, .total_timeout = std::nullopt};
}

ClientOptions backend_client_options() {
  return {.connect_timeout = 3s, .read_timeout = std::nullopt, .total_timeout = 15s};
}

ClientOptions event_stream_client_options() {
  return {.connect_timeout = 5s, .read_timeout = 60s, .total_timeout = std::nullopt};
}

}  // namespace launcher::http
