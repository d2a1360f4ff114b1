// One libcurl multi handle driven by the I/O thread (runtime/io_thread.h):
// curl's sockets are watched with Asio descriptors and its timer is a
// steady_timer, so no thread waits per request. Every member runs on that
// thread; curl's multi interface is not thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <curl/curl.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "core/guarded.h"

namespace launcher::http {

// A transfer the multi handle drives.
class CurlEasy {
 public:
  virtual ~CurlEasy() = default;
  // Told once when curl is done with it.
  virtual void on_done(CURLcode result) = 0;
  // After curl's callbacks of one step have run: hand over what they brought.
  virtual void flush() = 0;
};

class CurlMulti : public std::enable_shared_from_this<CurlMulti> {
 public:
  using Clock = std::chrono::steady_clock;
  // Idle connections kept for reuse.
  static constexpr long kIdleConnections = 64;
  // Easy handles kept for reuse.
  static constexpr std::size_t kIdleHandles = 64;
  using Executor = boost::asio::io_context::executor_type;

  // A multi on the I/O thread of that index. It is destroyed on that
  // thread, wherever its last owner lets go.
  static std::shared_ptr<CurlMulti> create(std::size_t io_thread);
  CurlMulti(const CurlMulti&) = delete;
  CurlMulti& operator=(const CurlMulti&) = delete;

  const Executor& executor() const { return executor_; }

  // Transfers made for this multi that have not ended (any thread). A
  // transfer leaves when it ends, before its reader can see the end, so a
  // request sent after another has ended finds the first multi idle.
  std::size_t load() const { return load_.load(std::memory_order_relaxed); }
  void enter() { load_.fetch_add(1, std::memory_order_relaxed); }
  void leave() { load_.fetch_sub(1, std::memory_order_relaxed); }

  // The multi keeps the transfer alive while curl drives it.
  CURLMcode add(CURL* easy, std::shared_ptr<CurlEasy> transfer);
  // Takes the transfer out at once; its connection is closed unless the
  // transfer had ended. No on_done follows.
  void remove(CURL* easy);
  // Asks for the transfer's flush() once the I/O thread has handled the
  // events already queued, so that the pieces of one round travel together.
  void defer_flush(std::shared_ptr<CurlEasy> transfer);

  // Easy handles for this multi's transfers (any thread), kept for the next
  // transfer when given back: a fresh one costs its own allocations, and its
  // first transfer a new receive buffer, which for the thousands of small
  // files of a first launch showed up as the I/O threads' largest cost. A
  // multi serves one client, so a kept handle also keeps the options every
  // request of that client sets alike, and the next transfer sets only its
  // own (http/easy_options.h).
  struct Handle {
    CURL* easy;
    bool configured;  // holds the client's options; false for a fresh or reset handle
  };
  Handle take_handle();
  // The handle must be out of the multi. Unless keep_options, every option
  // goes back to curl's default first: the owner asks so for a transfer it
  // took out midway (a cancel, a limit of its own), which is rare, and whose
  // halted state in curl is less well trodden than a finished transfer's.
  void give_back(CURL* easy, bool keep_options);

  // Set on each easy handle so that the multi learns when curl closes a
  // socket, before the descriptor number can be reused.
  static int close_socket(void* self, curl_socket_t fd);
  // A socket the transfer's open_socket made for curl; close_socket closes it.
  void opened(curl_socket_t fd);

 private:
  struct Watch;
  explicit CurlMulti(Executor executor);
  ~CurlMulti();
  static int on_socket(CURL* easy, curl_socket_t fd, int what, void* self, void* socketp);
  static int on_timer(CURLM* multi, long timeout_ms, void* self);
  // The socket's watch, registered with Asio when new.
  const std::shared_ptr<Watch>& watch(curl_socket_t fd);
  void forget(curl_socket_t fd);
  void arm(const std::shared_ptr<Watch>& watch);
  void wait(const std::shared_ptr<Watch>& watch, bool in);
  void ready(const std::shared_ptr<Watch>& watch, bool in);
  void act(curl_socket_t fd, int events);
  void collect_done();
  void flush_deferred();

  Executor executor_;
  CURLM* multi_;
  boost::asio::steady_timer timer_;
  std::optional<std::chrono::steady_clock::time_point> timer_deadline_;  // while timer_ is armed
  bool timeout_posted_ = false;  // an act for curl's "now" is on its way
  std::unordered_map<curl_socket_t, std::shared_ptr<Watch>> watches_;
  std::unordered_map<CURL*, std::shared_ptr<CurlEasy>> active_;
  std::vector<std::shared_ptr<CurlEasy>> deferred_;
  std::vector<std::shared_ptr<CurlEasy>> flushing_;  // the batch flush_deferred is handing over
  bool flush_posted_ = false;
  std::atomic<std::size_t> load_{0};
  Guarded<std::vector<Handle>> idle_handles_;
};

}  // namespace launcher::http
