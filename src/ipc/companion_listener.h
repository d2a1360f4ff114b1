// The companion-mod listener's socket (Asio), for the files that accept on it.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include "ipc/ipc.h"

namespace launcher::ipc {

struct CompanionListener {
  boost::asio::ip::tcp::acceptor acceptor;
};

}  // namespace launcher::ipc
