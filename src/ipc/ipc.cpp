#include "ipc/ipc.h"

#include <fmt/format.h>

#include "ipc/mod_connection.h"
#include "platform/digest.h"
#include "platform/random.h"
#include "runtime/loopback_listener.h"

namespace launcher::ipc {

Ipc::Ipc(std::uint16_t port, std::string token, IpcOptions options, IpcHooks hooks)
    : port_(port), token_(std::move(token)), options_(options), hooks_(std::move(hooks)) {}

bool Outbox::send(std::string line) {
  const auto size = line.size();
  if (bytes_.fetch_add(size) + size > most_bytes_) {
    bytes_.fetch_sub(size);
    if (is_closed()) return false;
    overflowed_.store(true);
    end_connection();
    return false;
  }
  if (queue_.send(std::move(line))) return true;
  bytes_.fetch_sub(size);
  return false;
}

runtime::Task<std::optional<std::string>> Outbox::receive() {
  auto line = co_await queue_.receive();
  if (line) bytes_.fetch_sub(line->size());
  co_return line;
}

void Outbox::own(runtime::AbortHandle task) {
  task_.set(task);
  // Closed before it was owned: end_connection found no task to stop. The
  // queue closes before end_connection looks, so one of the two stops it.
  if (is_closed()) task.abort();
}

void Outbox::end_connection() {
  queue_.close();
  if (auto task = task_.get()) task->abort();
}

void Ipc::install(Sender sender) {
  auto old = connection.with([&](Sender& current) { return std::exchange(current, std::move(sender)); });
  if (old) old->end_connection();
}

bool ipc_send(const Ipc& ipc, const nlohmann::json& message) {
  auto line = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  // Under the connection's lock, so that a message never goes to a mod that
  // has just been replaced by another.
  return ipc.connection.with([&](const Ipc::Sender& sender) { return sender && sender->send(std::move(line)); });
}

bool ipc_send(const App& app, const nlohmann::json& message) {
  auto* ipc = app.try_state<Ipc>();
  return ipc && ipc_send(*ipc, message);
}

bool ipc_connected(const Ipc& ipc) {
  return ipc.connection.with([](const Ipc::Sender& sender) { return sender && !sender->is_closed(); });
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

Result<void> open_ipc(const App& app, IpcHooks hooks, IpcOptions options) {
  auto opened = runtime::open_loopback_listener(app.runtime().io());
  if (!opened) return fail(opened.error());
  auto acceptor = std::move(*opened);
  boost::system::error_code ec;
  acceptor.non_blocking(true, ec);
  const auto endpoint = ec ? boost::asio::ip::tcp::endpoint() : acceptor.local_endpoint(ec);
  if (ec) return fail(ec.message());
  const auto bytes = platform::random_bytes(32);
  app.manage(std::make_shared<Ipc>(endpoint.port(), platform::hex_lower(bytes), options, std::move(hooks)));
  start_accept_loop(app, std::move(acceptor));
  return {};
}

}  // namespace launcher::ipc
