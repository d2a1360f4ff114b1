#include "ipc/ipc.h"

#include <fmt/format.h>

#include "ipc/companion_listener.h"
#include "platform/digest.h"
#include "platform/random.h"
#include "runtime/runtime.h"

namespace launcher::ipc {

Ipc::Ipc(std::uint16_t port, std::string token, std::unique_ptr<CompanionListener> listener)
    : port_(port), token_(std::move(token)), listener_(std::move(listener)) {}

Ipc::~Ipc() = default;

Ipc::Sender Ipc::connection() const {
  std::lock_guard lock(mutex_);
  return connection_;
}

void Ipc::set_connection(Sender sender) {
  std::lock_guard lock(mutex_);
  connection_ = std::move(sender);
}

std::unique_ptr<CompanionListener> Ipc::take_listener() {
  std::lock_guard lock(mutex_);
  return std::move(listener_);
}

bool ipc_send(const App& app, const nlohmann::json& message) {
  auto* ipc = app.try_state<Ipc>();
  if (!ipc) return false;
  // Under the connection's lock, so that a message never goes to a mod that
  // has just been replaced by another.
  return ipc->with_connection([&](const Ipc::Sender& sender) { return sender && sender->send(message.dump() + "\n"); });
}

std::vector<std::string> ipc_jvm_args(const App& app) {
  auto* ipc = app.try_state<Ipc>();
  if (!ipc) return {};
  return {fmt::format("-Dfriendjoin.ipcPort={}", ipc->port()), fmt::format("-Dfriendjoin.ipcToken={}", ipc->token())};
}

Result<void> open_companion_channel(const App& app) {
  namespace ip = boost::asio::ip;
  boost::system::error_code ec;
  auto listener = std::make_unique<CompanionListener>(CompanionListener{ip::tcp::acceptor(app.runtime().io())});
  auto& acceptor = listener->acceptor;
  acceptor.open(ip::tcp::v4(), ec);
  if (!ec) acceptor.bind({ip::address_v4::loopback(), 0}, ec);
  if (!ec) acceptor.listen(boost::asio::socket_base::max_listen_connections, ec);
  if (!ec) acceptor.non_blocking(true, ec);
  const auto endpoint = ec ? ip::tcp::endpoint() : acceptor.local_endpoint(ec);
  if (ec) return fail(ec.message());
  const auto bytes = platform::random_bytes(32);
  app.manage(std::make_shared<Ipc>(endpoint.port(), platform::hex_lower(bytes), std::move(listener)));
  return {};
}

}  // namespace launcher::ipc
