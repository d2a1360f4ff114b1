// Queue<T>: the items under a mutex, and one token per item in a TokenQueue
// that receivers wait on. Lock order: the queue's mutex, then the tokens'.
#pragma once

#include "runtime/token_queue.h"

namespace launcher::runtime {

template <class T>
struct Queue<T>::Impl {
  std::mutex mutex;
  std::deque<T> items;
  bool closed = false;
  detail::TokenQueue ready;  // one token per item in `items`
};

template <class T>
Queue<T>::Queue() : impl_(std::make_shared<Impl>()) {}

template <class T>
Queue<T>::~Queue() = default;

template <class T>
bool Queue<T>::send(T item) {
  std::lock_guard lock(impl_->mutex);
  if (impl_->closed) return false;
  impl_->items.push_back(std::move(item));
  impl_->ready.give();  // under the lock, so that close() cannot slip in between
  return true;
}

template <class T>
Task<std::optional<T>> Queue<T>::receive() {
  auto impl = impl_;
  if (!co_await impl->ready.take()) co_return std::nullopt;
  std::lock_guard lock(impl->mutex);
  std::optional<T> item(std::move(impl->items.front()));
  impl->items.pop_front();
  co_return item;
}

template <class T>
void Queue<T>::close() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->closed) return;
  impl_->closed = true;
  impl_->ready.close();
}

template <class T>
bool Queue<T>::is_closed() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->closed;
}

}  // namespace launcher::runtime
