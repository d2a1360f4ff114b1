// launcher::AppState, the first state object: the shared HTTP client and the
// Microsoft sign-in's pending device code and cancel flag.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "http/client.h"
#include "msa/msa_timings.h"
#include "msa/msa_records.h"

namespace launcher {

struct AppState {
  // Built once at start-up and never replaced; safe from any thread.
  std::shared_ptr<http::Client> client;
  // Set by msa_cancel, cleared by msa_begin, polled by msa_finish.
  std::atomic<bool> msa_cancelled{false};
  // The waits of the device-code sign-in; tests scale them down.
  msa::MsaTimings msa_timings;

  // The device code of the last successful msa_begin, kept until a sign-in
  // with it succeeds.
  std::optional<msa::DeviceCode> msa_pending() const {
    std::lock_guard lock(msa_pending_mutex_);
    return msa_pending_;
  }
  void set_msa_pending(std::optional<msa::DeviceCode> code) {
    std::lock_guard lock(msa_pending_mutex_);
    msa_pending_ = std::move(code);
  }

 private:
  mutable std::mutex msa_pending_mutex_;
  std::optional<msa::DeviceCode> msa_pending_;
};

}  // namespace launcher
