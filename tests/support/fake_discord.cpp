/*
 * Serves one Unix socket from a single background thread: run accepts a connection, serve reads
 * its length-prefixed frames until it ends, and only then is the next one accepted. Each frame is
 * recorded before the script is asked for a reply, so a test that has seen the reply also finds
 * the frame. The getters copy the records under the mutex the thread writes them with. An eventfd,
 * polled beside whatever descriptor the thread is waiting on, breaks each wait when the destructor
 * writes to it.
 */
#include "support/fake_discord.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace launcher::test {
namespace {

// Lowest byte first whatever the host's order: 258 goes out as 02 01 00 00.
void put_u32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

// The header is 8 bytes, opcode then body length, and the length leaves the header out: opcode 1
// with the body "{}" makes a frame of 10 bytes whose length field says 2.
std::string discord_raw_frame(std::uint32_t opcode, std::string_view body) {
  std::string out;
  put_u32(out, opcode);
  put_u32(out, static_cast<std::uint32_t>(body.size()));
  return out.append(body);
}

std::string discord_frame(std::uint32_t opcode, const nlohmann::json& body) {
  return discord_raw_frame(opcode, body.dump());
}

// The command must be a JSON object, since value() throws on any other type. A command without a
// nonce is answered with a null one.
nlohmann::json discord_answer(const nlohmann::json& command) {
  return {{"cmd", command.value("cmd", "")}, {"nonce", command.value("nonce", nlohmann::json())},
          {"evt", nullptr}, {"data", nlohmann::json::object()}};
}

// Opcodes other than 0 and 1 get no reply, and the connection stays open.
std::vector<std::string> FakeDiscord::default_answer(const ReceivedFrame& frame) {
  if (frame.opcode == 0) return {discord_frame(1, {{"cmd", "DISPATCH"}, {"evt", "READY"}, {"data", {{"v", 1}}}})};
  if (frame.opcode == 1) return {discord_frame(1, discord_answer(frame.body))};
  return {};
}

struct FakeDiscord::Impl {
  std::filesystem::path path;
  Script script;
  int listener = -1;
  // Nothing reads this eventfd, so once written it stays readable and every later wait fails too.
  int stop = -1;
  std::thread thread;
  // Guards the records below it. The path, script and descriptors above are set before the thread
  // starts and need no lock.
  mutable std::mutex mutex;
  std::vector<ReceivedFrame> frames;
  std::size_t connections = 0;
  std::size_t closed = 0;
  std::vector<std::chrono::steady_clock::time_point> connect_times;
  std::vector<std::chrono::steady_clock::time_point> close_times;

  // Waits until fd is ready for events (or has failed); false when the
  // fake is being stopped.
  bool wait_for(int fd, short events) const {
    pollfd fds[2] = {{fd, events, 0}, {stop, POLLIN, 0}};
    for (;;) {
      int n = ::poll(fds, 2, -1);
      if (n < 0 && errno == EINTR) continue;
      // Stop is looked at first, so it wins even when fd is ready as well.
      if (n < 0 || (fds[1].revents & POLLIN)) return false;
      // Poll reports hang-ups and errors unasked; they count as ready, and the read or send that
      // follows finds out what happened.
      if (fds[0].revents) return true;
    }
  }
  bool wait_readable(int fd) const { return wait_for(fd, POLLIN); }

  // A stream may hand over a frame in pieces, hence the loop. False means the end, an error or a
  // stop, possibly with part of the bytes already in out.
  bool read_exactly(int fd, char* out, std::size_t size) const {
    std::size_t done = 0;
    while (done < size) {
      if (!wait_readable(fd)) return false;
      auto n = ::read(fd, out + done, size - done);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  // False once the launcher has gone or the fake is being stopped. Waits
  // for room without blocking, so that a launcher that never reads cannot
  // hold up the fake's end.
  bool write_all(int fd, const std::string& bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
      if (!wait_for(fd, POLLOUT)) return false;
      // Without MSG_NOSIGNAL, writing to a launcher that has gone would raise SIGPIPE and kill the
      // test process.
      auto n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  void serve(int fd, std::size_t number) {
    for (;;) {
      unsigned char header[8];
      if (!read_exactly(fd, reinterpret_cast<char*>(header), 8)) break;
      // The top byte is widened first: as a plain int, a value of 0x80 or more shifted by 24 would
      // not fit.
      std::uint32_t opcode = header[0] | header[1] << 8 | header[2] << 16 | std::uint32_t(header[3]) << 24;
      std::uint32_t length = header[4] | header[5] << 8 | header[6] << 16 | std::uint32_t(header[7]) << 24;
      std::string body(length, '\0');
      if (length && !read_exactly(fd, body.data(), length)) break;
      // Exceptions are off, so a body that is not JSON becomes a discarded value; it is still
      // recorded, and commands() passes over it.
      ReceivedFrame frame{number, opcode, nlohmann::json::parse(body, nullptr, false)};
      {
        // The lock ends before the script runs, so a script may call the getters.
        std::lock_guard lock(mutex);
        frames.push_back(frame);
      }
      auto reply = script(frame);
      for (const auto& bytes : reply.frames) write_all(fd, bytes);
      if (!reply.flood.empty()) {
        while (write_all(fd, reply.flood)) {
        }
        break;
      }
    }
    std::lock_guard lock(mutex);
    ++closed;
    close_times.push_back(std::chrono::steady_clock::now());
  }

  void run() {
    for (;;) {
      if (!wait_readable(listener)) return;
      int fd = ::accept(listener, nullptr, nullptr);
      if (fd < 0) continue;
      std::size_t number;
      {
        std::lock_guard lock(mutex);
        // Counted up before use, so connection n has its time at connect_times[n - 1].
        number = ++connections;
        connect_times.push_back(std::chrono::steady_clock::now());
      }
      serve(fd, number);
      ::close(fd);
    }
  }
};

FakeDiscord::FakeDiscord(std::filesystem::path socket_path, Script script) : impl_(std::make_unique<Impl>()) {
  impl_->path = std::move(socket_path);
  impl_->script = script ? std::move(script) : Script(&FakeDiscord::default_answer);
  impl_->listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  auto text = impl_->path.string();
  // One byte is kept for the terminating zero, which the copy below includes.
  if (impl_->listener < 0 || text.size() >= sizeof(address.sun_path)) throw std::runtime_error("fake discord: socket");
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  // A socket file left at the path would make bind fail.
  std::filesystem::remove(impl_->path);
  if (::bind(impl_->listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(impl_->listener, 8) != 0)
    throw std::runtime_error("fake discord: bind " + text);
  impl_->stop = ::eventfd(0, EFD_CLOEXEC);
  // Started last, because run reads the descriptors without a lock. The socket is already
  // listening, so a launcher can connect as soon as the constructor returns.
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

FakeDiscord::~FakeDiscord() {
  std::uint64_t one = 1;
  // Wakes the thread from whichever wait it is in. It must be joined before the descriptors it
  // polls are closed.
  [[maybe_unused]] auto n = ::write(impl_->stop, &one, sizeof(one));
  impl_->thread.join();
  ::close(impl_->listener);
  ::close(impl_->stop);
  std::error_code ignored;
  std::filesystem::remove(impl_->path, ignored);
}

std::vector<ReceivedFrame> FakeDiscord::frames() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->frames;
}

std::vector<nlohmann::json> FakeDiscord::commands() const {
  std::vector<nlohmann::json> out;
  // frames() takes the lock itself and returns a copy, so no lock may be held here. The object
  // check comes before value(), which would throw on anything else.
  for (const auto& frame : frames())
    if (frame.opcode == 1 && frame.body.is_object() && frame.body.value("cmd", "") == "SET_ACTIVITY")
      out.push_back(frame.body);
  return out;
}

std::size_t FakeDiscord::connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connections;
}

std::size_t FakeDiscord::closed_by_peer() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->closed;
}

std::vector<std::chrono::steady_clock::time_point> FakeDiscord::connect_times() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connect_times;
}

std::vector<std::chrono::steady_clock::time_point> FakeDiscord::close_times() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->close_times;
}

}  // namespace launcher::test
