#include "support/open_descriptors.h"

#include <future>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "runtime/io_thread.h"

namespace launcher::test {

void settle_io_threads() {
  // Each thread runs its queue in order, so the marker comes after whatever
  // was posted before it.
  for (std::size_t i = 0; i < runtime::io_thread_count(); ++i) {
    std::promise<void> reached;
    auto marker = reached.get_future();
    boost::asio::post(runtime::io_thread(i), [&reached] { reached.set_value(); });
    marker.wait();
  }
}

}  // namespace launcher::test
