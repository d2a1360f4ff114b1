// One request on a CurlMulti: sets up the easy handle, receives headers and
// body pieces from curl's callbacks, and hands them to the waiting coroutine.
// The transfer's state lives on the multi's strand; the coroutine side only
// posts there and is resumed on its own executor.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <curl/curl.h>

#include <boost/asio/steady_timer.hpp>

#include "http/client.h"
#include "http/curl_multi.h"
#include "runtime/resume.h"

namespace launcher::http {

class Transfer final : public CurlEasy, public std::enable_shared_from_this<Transfer> {
 public:
  // Past this many buffered bytes the transfer pauses until the reader
  // catches up, so a slow reader never holds a whole download in memory.
  static constexpr std::size_t kBufferCap = 1 << 20;
  static constexpr long kMaxRedirects = 10;

  Transfer(std::shared_ptr<CurlMulti> multi, const ClientOptions& options, Request request);
  ~Transfer() override;

  // Starts the request and waits for the final answer's headers.
  Task<Result<void>> start();
  // The next piece of the body; none at the end.
  Task<Result<std::optional<std::string>>> next();
  // Stops the transfer at once (from any thread); waiting calls end aborted.
  void cancel();

  // Fixed once start() has succeeded.
  int status() const { return status_; }
  const Headers& headers() const { return headers_; }
  const std::string& effective_url() const { return effective_url_; }
  std::optional<std::uint64_t> content_length() const { return content_length_; }

 private:
  using StartWaiter = runtime::Resume<boost::system::error_code, Result<void>>;
  using NextWaiter = runtime::Resume<boost::system::error_code, Result<std::optional<std::string>>>;

  static size_t on_header(char* data, size_t size, size_t count, void* self);
  static size_t on_write(char* data, size_t size, size_t count, void* self);
  void on_done(CURLcode result) override;

  template <class Value, class Place>
  Task<Value> wait_on_strand(Place place);
  void begin();
  void header_line(std::string_view line);
  void become_ready();
  void deliver();
  void finish(std::optional<std::string> failure);
  void cancel_now();
  void watch_silence();
  std::string failure_text(std::string_view description) const;

  std::shared_ptr<CurlMulti> multi_;
  CURL* easy_;
  curl_slist* header_list_ = nullptr;
  std::string url_;
  std::optional<Duration> read_timeout_;
  boost::asio::steady_timer silence_timer_;
  runtime::Clock::time_point last_data_{};

  bool in_multi_ = false;
  bool finished_ = false;
  bool cancelled_ = false;
  std::optional<std::string> failure_;

  int block_status_ = 0;  // the header block being received
  Headers block_headers_;
  bool ready_ = false;

  int status_ = 0;
  Headers headers_;
  std::string effective_url_;
  std::optional<std::uint64_t> content_length_;

  std::string buffer_;
  bool paused_ = false;
  StartWaiter start_waiter_;
  NextWaiter next_waiter_;
};

}  // namespace launcher::http
