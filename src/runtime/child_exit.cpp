#include "runtime/child_exit.h"

#include <fcntl.h>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace launcher::runtime {

namespace asio = boost::asio;

Task<platform::ExitStatus> wait_exited(platform::ChildProcess& child) {
  // A copy of the descriptor: the watch closes what it holds.
  int fd = child.exit_fd() >= 0 ? ::fcntl(child.exit_fd(), F_DUPFD_CLOEXEC, 0) : -1;
  if (fd < 0) {
    auto wait = [&child] { return child.wait(); };  // named: see runtime.h on g++ 12
    co_return co_await run_blocking(std::move(wait));
  }
  asio::posix::stream_descriptor watch(co_await asio::this_coro::executor, fd);
  co_await watch.async_wait(asio::posix::descriptor_base::wait_read, asio::use_awaitable);
  co_return child.wait();  // it has exited: this only collects its status
}

}  // namespace launcher::runtime
