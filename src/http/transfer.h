// One request on a CurlMulti: sets up the easy handle, receives headers and
// body pieces from curl's callbacks on the I/O thread, and hands them to the
// waiting coroutine on its own executor. A whole body's transfer hands its
// body to the taker on the blocking pool instead, which resumes the caller
// once it has returned: the I/O thread never runs what the caller does with
// it.
//
// What both sides touch (the body received so far, the end, the waiters)
// sits under one lock. A reader that finds a piece there takes it without
// waiting or any hand-over; the I/O thread wakes a reader only when one is
// waiting, once per round of the I/O loop, with everything that round brought.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>

#include <curl/curl.h>

#include <boost/asio/steady_timer.hpp>

#include "core/guarded.h"
#include "http/client.h"
#include "http/curl_multi.h"
#include "http/easy_options.h"
#include "http/whole_body.h"
#include "runtime/resume.h"

namespace launcher::http {

class Transfer final : public CurlEasy, public std::enable_shared_from_this<Transfer> {
 public:
  // Past this many buffered bytes the transfer pauses until the reader has
  // taken half of them, so a slow reader never holds a whole body in
  // memory. A reader that takes it in a few pieces at a time keeps the
  // connection busy while it works: four times as much cost a launch's
  // twenty large files 15 MiB at its peak and saved no time.
  static constexpr std::size_t kBufferCap = 256 * 1024;
  // Room made at once for the header lines of an answer.
  static constexpr std::size_t kHeaderLines = 16;

  Transfer(std::shared_ptr<CurlMulti> multi, const ClientOptions& options, Request request);
  ~Transfer() override;

  // Starts the request and waits for the final answer's headers, or, once
  // fetch_whole has set a taker, for the whole transfer's end.
  Task<Result<void>> start();
  // Starts the request and waits for its end: a good answer's body is
  // gathered on the I/O thread, then handed to the taker on the blocking
  // pool (Client::fetch_whole), and the caller resumed from there.
  Task<Result<void>> fetch_whole(BodyTaker taker);
  // The next piece of the body; none at the end.
  Task<Result<std::optional<std::string>>> next();
  // Stops the transfer at once (from any thread); waiting calls end aborted.
  void cancel();

  // Fixed once start() has succeeded.
  int status() const { return status_; }
  const Headers& headers() const { return headers_; }
  const std::string& effective_url() const { return effective_url_.empty() ? request_.url : effective_url_; }
  std::optional<std::uint64_t> content_length() const { return content_length_; }

 private:
  using Piece = Result<std::optional<std::string>>;
  using StartWaiter = runtime::Resume<boost::system::error_code, Result<void>>;
  using NextWaiter = runtime::Resume<boost::system::error_code, Piece>;
  // What a reader gets now, if anything: an error code (aborted) or a piece.
  struct Answer {
    boost::system::error_code code;
    Piece piece;
  };

  static size_t on_header(char* data, size_t size, size_t count, void* self);
  static size_t on_write(char* data, size_t size, size_t count, void* self);
  static curl_socket_t open_socket(void* self, curlsocktype purpose, curl_sockaddr* address);
  void on_done(CURLcode result) override;
  void flush() override;

  // What both sides touch.
  struct Shared {
    bool finished = false;  // no more body will come; the multi's load counts it until then
    bool cancelled = false;
    bool taking = false;  // the taker runs (on the blocking pool): a cancel waits for it to return
    std::optional<Error> failure;
    std::deque<std::string> pieces;  // received, not yet read, as curl handed them over
    std::size_t buffered = 0;        // their bytes
    bool paused = false;  // curl holds a piece back until the reader has taken half the cap
    bool resume_requested = false;  // a reader has asked the I/O thread to go on
    StartWaiter start_waiter;
    NextWaiter next_waiter;
  };

  // Under the shared part's lock.
  static std::optional<Answer> take_answer(Shared& shared, bool& unpause);

  // Once per handle: the callbacks; their objects are this transfer's, set
  // for each request.
  void set_callback_functions();
  void point_callbacks_here();

  // On the I/O thread.
  void begin();
  void header_line(std::string_view line);
  void become_ready();
  // A whole body's checks once its headers are in; refusal_ says why not.
  void accept_whole();
  // Adds a piece to a whole body; 0 (a write error for curl) past its cap.
  size_t gather(const char* data, size_t n);
  void mark_dirty();
  void finish(std::optional<Error> failure);
  // On the blocking pool: hands a good whole body to the taker, then answers
  // the caller.
  void take_whole(std::string body);
  // Ends the transfer with its outcome, once (the I/O thread's or the
  // taker's side; a cancel may have come first): true when this call did.
  bool end(std::optional<Error> failure, StartWaiter& cancelled_meanwhile);
  void stop_on_io();
  // Takes the handle out of the multi if it is there and gives it back, once.
  void release_handle();
  void resume_reading();
  void watch_progress();
  void restart_windows(runtime::Clock::time_point now);
  std::string failure_text(std::string_view description) const;

  std::shared_ptr<CurlMulti> multi_;
  CURL* easy_ = nullptr;  // until given back: on the I/O thread once started
  const Request request_;  // its body and header lines stay curl's to read until the handle is given back
  HeaderList header_list_;

  // I/O thread only.
  std::optional<Duration> read_timeout_;
  std::optional<LowSpeedLimit> low_speed_;  // files only
  boost::asio::steady_timer progress_timer_;
  runtime::Clock::time_point last_data_{};
  runtime::Clock::time_point window_start_{};  // of the low-speed window
  std::uint64_t window_bytes_ = 0;             // received in it
  bool in_multi_ = false;
  bool dirty_ = false;  // a flush is due at the end of this round
  int block_status_ = 0;  // the header block being received
  Headers block_headers_;
  bool ready_ = false;  // the final answer's headers are in
  int descriptors_out_ = 0;  // EMFILE or ENFILE when a socket could not be opened for want of one
  // A whole body's: set before the request starts, then the I/O thread's,
  // and the blocking pool's once the body is whole.
  std::optional<BodyTaker> taker_;
  std::optional<WholeBody> whole_body_;
  std::optional<Error> refusal_;  // why a whole body's transfer was cut

  // Written on the I/O thread before the start waiter is resumed.
  int status_ = 0;
  Headers headers_;
  std::string effective_url_;  // empty: the request's own
  std::optional<std::uint64_t> content_length_;

  Guarded<Shared> shared_;
};

}  // namespace launcher::http
