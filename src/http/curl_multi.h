// One libcurl multi handle driven by the runtime's io_context: curl's sockets
// are watched with Asio descriptors and its timer is a steady_timer, so no
// thread waits per request. Everything here runs on one strand; curl's multi
// interface is not thread-safe.
#pragma once

#include <memory>
#include <unordered_map>

#include <curl/curl.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

namespace launcher::http {

// A transfer the multi handle drives; told once when curl is done with it.
class CurlEasy {
 public:
  virtual ~CurlEasy() = default;
  virtual void on_done(CURLcode result) = 0;
};

class CurlMulti : public std::enable_shared_from_this<CurlMulti> {
 public:
  // A multi whose transfers are let go when the executor's io_context is
  // torn down (see abandon).
  static std::shared_ptr<CurlMulti> create(boost::asio::any_io_executor executor);

  explicit CurlMulti(boost::asio::any_io_executor executor);
  ~CurlMulti();
  CurlMulti(const CurlMulti&) = delete;
  CurlMulti& operator=(const CurlMulti&) = delete;

  using Strand = boost::asio::strand<boost::asio::any_io_executor>;
  const Strand& strand() const { return strand_; }

  // On the strand. The multi keeps the transfer alive while curl drives it.
  CURLMcode add(CURL* easy, std::shared_ptr<CurlEasy> transfer);
  // On the strand: takes the transfer out at once; its connection is closed
  // unless the transfer had ended. No on_done follows.
  void remove(CURL* easy);
  // On the strand: lets curl act on what is due now (after a pause ends).
  void kick();
  // Takes every transfer out and lets go of it, when no worker runs any more.
  // A transfer and its multi hold each other while curl drives it; one whose
  // cancel was still queued when the runtime stopped would keep both, its
  // connection and the coroutine waiting on it alive for good.
  void abandon();

  // Set on each easy handle so that the multi learns when curl closes a
  // socket, before the descriptor number can be reused.
  static int close_socket(void* self, curl_socket_t fd);

 private:
  struct Watch;
  static int on_socket(CURL* easy, curl_socket_t fd, int what, void* self, void* socketp);
  static int on_timer(CURLM* multi, long timeout_ms, void* self);
  void forget(curl_socket_t fd);
  void arm(const std::shared_ptr<Watch>& watch);
  void wait(const std::shared_ptr<Watch>& watch, bool in);
  void ready(const std::shared_ptr<Watch>& watch, bool in);
  void act(curl_socket_t fd, int events);
  void collect_done();

  Strand strand_;
  CURLM* multi_;
  boost::asio::steady_timer timer_;
  std::unordered_map<curl_socket_t, std::shared_ptr<Watch>> watches_;
  std::unordered_map<CURL*, std::shared_ptr<CurlEasy>> active_;
};

}  // namespace launcher::http
