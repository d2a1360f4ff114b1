#include "runtime/token_queue.h"

#include <deque>
#include <mutex>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "runtime/resume.h"

namespace launcher::runtime::detail {

using boost::system::error_code;
using Waiter = Resume<error_code, bool>;

struct TokenQueue::Core {
  mutable std::mutex mutex;
  std::size_t tokens = 0;  // never above zero while someone waits
  bool closed = false;
  std::deque<std::shared_ptr<Waiter>> waiters;

  void cancel(const std::shared_ptr<Waiter>& waiter) {
    {
      std::lock_guard lock(mutex);
      auto it = std::find(waiters.begin(), waiters.end(), waiter);
      if (it == waiters.end()) return;  // already served
      waiters.erase(it);
    }
    (*waiter)(boost::asio::error::operation_aborted, false);
  }
};

TokenQueue::TokenQueue(std::size_t tokens) : core_(std::make_shared<Core>()) { core_->tokens = tokens; }

TokenQueue::~TokenQueue() = default;

Task<bool> TokenQueue::take() {
  auto core = core_;
  // A token at hand (or a closed line) is answered without suspending: a
  // hand-over through the executor would wake another worker for nothing.
  // An aborted task still stops here, as it would at any wait.
  auto cancellation = co_await boost::asio::this_coro::cancellation_state;
  if (cancellation.cancelled() != boost::asio::cancellation_type::none)
    throw boost::system::system_error(boost::asio::error::operation_aborted);
  {
    std::lock_guard lock(core->mutex);
    if (core->tokens > 0) {
      --core->tokens;
      co_return true;
    }
    if (core->closed) co_return false;
  }
  auto initiate = [core](auto handler) {
    auto slot = boost::asio::get_associated_cancellation_slot(handler);
    std::unique_lock lock(core->mutex);
    if (core->tokens > 0 || core->closed) {
      bool granted = core->tokens > 0;
      if (granted) --core->tokens;
      lock.unlock();
      Waiter(std::move(handler))(error_code{}, granted);
      return;
    }
    auto waiter = std::make_shared<Waiter>(std::move(handler));
    if (slot.is_connected())
      slot.assign([core, weak = std::weak_ptr<Waiter>(waiter)](boost::asio::cancellation_type) {
        if (auto w = weak.lock()) core->cancel(w);
      });
    core->waiters.push_back(std::move(waiter));
  };
  co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                                 void(error_code, bool)>(std::move(initiate),
                                                                         boost::asio::use_awaitable);
}

void TokenQueue::give() {
  std::shared_ptr<Waiter> next;
  {
    std::lock_guard lock(core_->mutex);
    if (core_->waiters.empty()) {
      ++core_->tokens;
      return;
    }
    next = std::move(core_->waiters.front());
    core_->waiters.pop_front();
  }
  (*next)(error_code{}, true);
}

void TokenQueue::close() {
  std::deque<std::shared_ptr<Waiter>> woken;
  {
    std::lock_guard lock(core_->mutex);
    core_->closed = true;
    woken.swap(core_->waiters);
  }
  for (auto& w : woken) (*w)(error_code{}, false);
}

std::size_t TokenQueue::available() const {
  std::lock_guard lock(core_->mutex);
  return core_->tokens;
}

}  // namespace launcher::runtime::detail
