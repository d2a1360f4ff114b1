#include "runtime/io_thread.h"

#include <exception>
#include <string>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "core/result.h"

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

asio::io_context& io_thread() {
  // Never destroyed: see the header.
  static IoThread* const thread = new IoThread;
  return thread->io;
}

}  // namespace launcher::runtime
