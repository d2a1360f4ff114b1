#include "ipc/ipc.h"

#include <openssl/crypto.h>

#include <boost/asio/ip/tcp.hpp>
#include <fmt/format.h>

#include "ipc/mod_connection.h"
#include "platform/digest.h"
#include "platform/random.h"
#include "skins/skins.h"

namespace launcher::ipc {

Ipc::Ipc(std::uint16_t port, std::string token, IpcOptions options)
    : port_(port), token_(std::move(token)), options_(options) {}

Ipc::Sender Ipc::connection() const {
  std::lock_guard lock(mutex_);
  return connection_;
}

void Ipc::install(Sender sender) {
  Sender old;
  {
    std::lock_guard lock(mutex_);
    old = std::exchange(connection_, std::move(sender));
  }
  if (old) old->close();
}

bool ipc_send(const Ipc& ipc, const nlohmann::json& message) {
  auto line = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  // Under the connection's lock, so that a message never goes to a mod that
  // has just been replaced by another.
  return ipc.with_connection([&](const Ipc::Sender& sender) { return sender && sender->send(std::move(line)); });
}

bool ipc_send(const App& app, const nlohmann::json& message) {
  auto* ipc = app.try_state<Ipc>();
  return ipc && ipc_send(*ipc, message);
}

bool ipc_connected(const Ipc& ipc) {
  return ipc.with_connection([](const Ipc::Sender& sender) { return sender && !sender->is_closed(); });
}

bool ipc_connected(const App& app) {
  auto* ipc = app.try_state<Ipc>();
  return ipc && ipc_connected(*ipc);
}

std::vector<std::string> ipc_jvm_args(const Ipc& ipc) {
  return {fmt::format("-Dfriendjoin.ipcPort={}", ipc.port()), fmt::format("-Dfriendjoin.ipcToken={}", ipc.token())};
}

std::vector<std::string> ipc_jvm_args(const App& app) {
  auto* ipc = app.try_state<Ipc>();
  return ipc ? ipc_jvm_args(*ipc) : std::vector<std::string>{};
}

bool authenticates(std::string_view line, std::string_view token) {
  auto message = nlohmann::json::parse(line, nullptr, false);
  if (!message.is_object()) return false;
  auto type = message.find("type");
  auto given = message.find("token");
  if (type == message.end() || *type != "auth" || given == message.end() || !given->is_string()) return false;
  const auto& text = given->get_ref<const std::string&>();
  // The length is no secret (it is always 64); the digits are, so they are
  // compared without an early exit.
  return text.size() == token.size() && CRYPTO_memcmp(text.data(), token.data(), token.size()) == 0;
}

Result<void> open_ipc(const App& app, IpcOptions options) {
  namespace ip = boost::asio::ip;
  boost::system::error_code ec;
  ip::tcp::acceptor acceptor(app.runtime().io());
  acceptor.open(ip::tcp::v4(), ec);
  if (!ec) acceptor.bind({ip::address_v4::loopback(), 0}, ec);
  if (!ec) acceptor.listen(128, ec);
  if (!ec) acceptor.non_blocking(true, ec);
  const auto endpoint = ec ? ip::tcp::endpoint() : acceptor.local_endpoint(ec);
  if (ec) return fail(ec.message());
  const auto bytes = platform::random_bytes(32);
  app.manage(std::make_shared<Ipc>(endpoint.port(), platform::hex_lower(bytes), options));
  // Skin changes tell the game, which redraws the player.
  if (auto* skins = app.try_state<skins::Skins>()) {
    auto hooks = skins->hooks();
    hooks.ipc_send = [](const App& app, const nlohmann::json& message) { ipc_send(app, message); };
    skins->set_hooks(std::move(hooks));
  }
  start_accept_loop(app, std::move(acceptor));
  return {};
}

}  // namespace launcher::ipc
