/*
 * Keeps a count of tokens and a line of suspended coroutines behind one lock. take() answers from
 * the count when it can and otherwise queues a waiter, which give(), close() or an abort later
 * removes and resumes. Whoever removes a waiter under the lock is the one to call it, after the
 * lock is released, so it is called just once.
 */
#include "runtime/token_queue.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <utility>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "core/guarded.h"
#include "runtime/resume.h"

namespace launcher::runtime::detail {

using boost::system::error_code;
using Waiter = Resume<error_code, bool>;

struct TokenQueue::Core {
  struct Line {
    std::size_t tokens = 0;  // never above zero while someone waits
    bool closed = false;
    std::deque<std::shared_ptr<Waiter>> waiters;
  };
  Guarded<Line> line;

  // A token taken at once, or false on a closed line; none while the caller
  // must wait.
  static std::optional<bool> take_at_once(Line& held) {
    // Tokens come before the closed flag: a line closed with two tokens left answers true twice,
    // then false.
    if (held.tokens > 0) {
      --held.tokens;
      return true;
    }
    if (held.closed) return false;
    return std::nullopt;
  }

  void cancel(const std::shared_ptr<Waiter>& waiter) {
    // give() or close() may have removed the waiter first; their answer then stands and the abort
    // does nothing here.
    const bool waiting = line.with([&](Line& held) {
      auto it = std::find(held.waiters.begin(), held.waiters.end(), waiter);
      if (it == held.waiters.end()) return false;  // already served
      held.waiters.erase(it);
      return true;
    });
    if (waiting) (*waiter)(boost::asio::error::operation_aborted, false);
  }
};

TokenQueue::TokenQueue(std::size_t tokens) : core_(std::make_shared<Core>()) {
  core_->line.with([&](Core::Line& line) { line.tokens = tokens; });
}

TokenQueue::~TokenQueue() = default;

Task<bool> TokenQueue::take() {
  // The coroutine's own reference keeps the line alive should the TokenQueue go while it waits.
  auto core = core_;
  // A token at hand (or a closed line) is answered without suspending: a
  // hand-over through the executor would wake another worker for nothing.
  // An aborted task still stops here, as it would at any wait.
  auto cancellation = co_await boost::asio::this_coro::cancellation_state;
  // Checked before the count is touched, so an aborted task takes no token with it.
  if (cancellation.cancelled() != boost::asio::cancellation_type::none)
    throw boost::system::system_error(boost::asio::error::operation_aborted);
  const auto at_hand = core->line.with(&Core::take_at_once);
  if (at_hand) co_return *at_hand;
  auto initiate = [core](auto handler) {
    auto slot = boost::asio::get_associated_cancellation_slot(handler);
    auto waiter = std::make_shared<Waiter>(std::move(handler));
    // Asked again under the same lock that queues the waiter: a give() since the first look would
    // have found no one waiting and raised the count, and this waiter would sleep beside a free
    // token.
    const auto answer = core->line.with([&](Core::Line& line) {
      auto now = Core::take_at_once(line);
      if (now) return now;
      // The slot holds the waiter only weakly, so it does not keep a served one alive.
      if (slot.is_connected())
        slot.assign([core, weak = std::weak_ptr<Waiter>(waiter)](boost::asio::cancellation_type) {
          if (auto w = weak.lock()) core->cancel(w);
        });
      line.waiters.push_back(waiter);
      return now;
    });
    if (answer) (*waiter)(error_code{}, *answer);
  };
  co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                                 void(error_code, bool)>(std::move(initiate),
                                                                         boost::asio::use_awaitable);
}

void TokenQueue::give() {
  auto next = core_->line.with([](Core::Line& line) -> std::shared_ptr<Waiter> {
    if (line.waiters.empty()) {
      ++line.tokens;
      return nullptr;
    }
    // The count is left alone here: with no tokens and A and B waiting, one give() resumes A and
    // the count stays zero.
    auto first = std::move(line.waiters.front());
    line.waiters.pop_front();
    return first;
  });
  if (next) (*next)(error_code{}, true);
}

void TokenQueue::close() {
  auto woken = core_->line.with([](Core::Line& line) {
    line.closed = true;
    return std::exchange(line.waiters, {});
  });
  for (auto& w : woken) (*w)(error_code{}, false);
}

std::size_t TokenQueue::available() const {
  return core_->line.with([](const Core::Line& line) { return line.tokens; });
}

}  // namespace launcher::runtime::detail
