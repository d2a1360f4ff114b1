#include "runtime/io_thread.h"

#include <exception>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "core/result.h"
#include "runtime/thread_counts.h"

namespace launcher::runtime {

namespace asio = boost::asio;

namespace {

struct IoThread {
  // The hint tells Asio that one thread runs it: its own posts then skip
  // the shared queue. Posts from other threads are still locked.
  asio::io_context io{1};
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  std::thread thread{[this] {
    try {
      io.run();
    } catch (const std::exception& e) {
      die(std::string("an I/O thread handler threw: ") + e.what());
    }
  }};
};

}  // namespace

std::size_t io_thread_count() { return thread_counts().io_threads; }

asio::io_context& io_thread(std::size_t index) {
  // Never destroyed: see the header.
  static const auto* const threads = [] {
    auto* started = new std::vector<IoThread*>(io_thread_count());
    for (auto& thread : *started) thread = new IoThread;
    return started;
  }();
  if (index >= threads->size()) die("no I/O thread " + std::to_string(index));
  return (*threads)[index]->io;
}

}  // namespace launcher::runtime
