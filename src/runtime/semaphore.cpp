/*
 * Counts permits as tokens of a TokenQueue: acquire() takes a token and wraps it in a Permit,
 * whose end gives it back through release(). A Permit holds a plain pointer to its Semaphore, so
 * the Semaphore must outlive it.
 */
#include "runtime/sync.h"

namespace launcher::runtime {

struct Semaphore::Impl {
  explicit Impl(std::size_t permits) : tokens(permits) {}
  detail::TokenQueue tokens;
};

Semaphore::Semaphore(std::size_t permits) : impl_(std::make_unique<Impl>(permits)) {}
Semaphore::~Semaphore() = default;

Task<Semaphore::Permit> Semaphore::acquire() {
  co_await impl_->tokens.take();  // never closed, so always a token
  co_return Permit(this);
}

std::size_t Semaphore::available() const { return impl_->tokens.available(); }

void Semaphore::release() { impl_->tokens.give(); }

Semaphore::Permit::Permit(Permit&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}

Semaphore::Permit& Semaphore::Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    // The permit held until now goes back first, or its token would be lost.
    if (owner_) owner_->release();
    owner_ = std::exchange(other.owner_, nullptr);
  }
  return *this;
}

Semaphore::Permit::~Permit() {
  if (owner_) owner_->release();
}

}  // namespace launcher::runtime
