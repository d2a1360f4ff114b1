// Queue<T>: the items under a lock, and one token per item in a TokenQueue
// that receivers wait on. Lock order: the items' lock, then the tokens'.
#pragma once

#include "core/guarded.h"
#include "runtime/token_queue.h"

namespace launcher::runtime {

template <class T>
struct Queue<T>::Impl {
  struct Items {
    std::deque<T> items;
    bool closed = false;
  };
  Guarded<Items> items;
  detail::TokenQueue ready;  // one token per item in `items`
};

template <class T>
Queue<T>::Queue() : impl_(std::make_shared<Impl>()) {}

template <class T>
Queue<T>::~Queue() = default;

template <class T>
bool Queue<T>::send(T item) {
  return impl_->items.with([&](typename Impl::Items& held) {
    if (held.closed) return false;
    held.items.push_back(std::move(item));
    impl_->ready.give();  // under the lock, so that close() cannot slip in between
    return true;
  });
}

template <class T>
Task<std::optional<T>> Queue<T>::receive() {
  auto impl = impl_;
  if (!co_await impl->ready.take()) co_return std::nullopt;
  auto item = impl->items.with([](typename Impl::Items& held) {
    std::optional<T> front(std::move(held.items.front()));
    held.items.pop_front();
    return front;
  });
  co_return item;
}

template <class T>
void Queue<T>::close() {
  impl_->items.with([&](typename Impl::Items& held) {
    if (held.closed) return;
    held.closed = true;
    impl_->ready.close();
  });
}

template <class T>
bool Queue<T>::is_closed() const {
  return impl_->items.with([](const typename Impl::Items& held) { return held.closed; });
}

}  // namespace launcher::runtime
