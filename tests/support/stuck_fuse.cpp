/*
 * Speaks the kernel's FUSE protocol directly over /dev/fuse. The constructor mounts and starts a
 * thread running serve, which reads one request at a time and answers it through reply, echoing
 * the request's unique number so that the kernel can match the two. Once stuck_ is set, requests
 * are still read but dropped, so their callers stay blocked. end stops the thread first and only
 * then closes the descriptors the thread uses.
 */
#include "support/stuck_fuse.h"

#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace launcher::test {
namespace {

constexpr std::uint64_t kRoot = FUSE_ROOT_ID;
// Any node number other than the root's would do; the kernel sends it back in later requests for
// the file.
constexpr std::uint64_t kFile = 2;
constexpr std::uint32_t kMaxWrite = 4096;

// Nothing is cached: every stat asks the server, as the test needs.
fuse_attr attributes(std::uint64_t node) {
  fuse_attr attr{};
  attr.ino = node;
  attr.mode = node == kRoot ? (S_IFDIR | 0755) : (S_IFREG | 0644);
  attr.nlink = node == kRoot ? 2 : 1;
  attr.uid = ::getuid();
  attr.gid = ::getgid();
  attr.blksize = 4096;
  return attr;
}

// The error is a positive errno, negated here as the protocol wants; 0 means success. Header and
// body go out in a single write, since the kernel takes each write as one whole reply.
void reply(int device, std::uint64_t unique, int error, const void* body = nullptr, std::size_t size = 0) {
  std::vector<char> out(sizeof(fuse_out_header) + size);
  fuse_out_header header{};
  header.len = static_cast<std::uint32_t>(out.size());
  header.error = -error;
  header.unique = unique;
  std::memcpy(out.data(), &header, sizeof header);
  if (size > 0) std::memcpy(out.data() + sizeof header, body, size);
  (void)!::write(device, out.data(), out.size());
}

template <class Body>
void reply_with(int device, std::uint64_t unique, const Body& body) {
  reply(device, unique, 0, &body, sizeof body);
}

}  // namespace

StuckFuse::StuckFuse(const std::filesystem::path& at) : at_(at) {
  // Close-on-exec matters: a program started meanwhile would otherwise hold the connection open
  // after end closes this descriptor.
  device_ = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (device_ < 0) return;
  // The rootmode is octal: 40000 is S_IFDIR, a folder.
  const auto options = fmt::format("fd={},rootmode=40000,user_id={},group_id={}", device_, ::getuid(), ::getgid());
  if (::mount("stuck", at_.c_str(), "fuse.stuck", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    ::close(device_);
    device_ = -1;
    return;
  }
  mounted_ = true;
  stop_ = ::eventfd(0, EFD_CLOEXEC);
  // Started last, because serve uses device_ and stop_ without a lock.
  server_ = std::thread([this] { serve(); });
}

void StuckFuse::serve() {
  // The kernel refuses a read whose buffer could not hold the largest write request, so the buffer
  // grows with kMaxWrite.
  std::vector<char> buffer(FUSE_MIN_READ_BUFFER + kMaxWrite);
  for (;;) {
    pollfd waiting[2] = {{device_, POLLIN, 0}, {stop_, POLLIN, 0}};
    if (::poll(waiting, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (waiting[1].revents != 0) return;
    const auto got = ::read(device_, buffer.data(), buffer.size());
    if (got < 0) {
      // ENOENT means the request was withdrawn before it could be read; the connection itself is
      // still good.
      if (errno == EINTR || errno == ENOENT || errno == EAGAIN) continue;
      return;  // ENODEV: unmounted
    }
    if (static_cast<std::size_t>(got) < sizeof(fuse_in_header)) continue;
    fuse_in_header in{};
    std::memcpy(&in, buffer.data(), sizeof in);
    const char* body = buffer.data() + sizeof in;
    // Requests that take no answer.
    if (in.opcode == FUSE_FORGET || in.opcode == FUSE_BATCH_FORGET || in.opcode == FUSE_INTERRUPT) continue;
    // The request has been taken off the queue, so nothing else will answer it: its caller waits
    // until the connection ends.
    if (stuck_) continue;
    switch (in.opcode) {
      case FUSE_INIT: {
        fuse_init_in asked{};
        // An older kernel may send a shorter body; what it leaves out stays zero.
        std::memcpy(&asked, body, std::min(sizeof asked, static_cast<std::size_t>(got) - sizeof in));
        fuse_init_out init{};
        init.major = FUSE_KERNEL_VERSION;
        // Both sides speak the lower of the two minor versions.
        init.minor = std::min<std::uint32_t>(asked.minor, FUSE_KERNEL_MINOR_VERSION);
        init.max_readahead = asked.max_readahead;
        init.max_background = 16;
        init.congestion_threshold = 12;
        init.max_write = kMaxWrite;
        init.time_gran = 1;
        reply_with(device_, in.unique, init);
        break;
      }
      case FUSE_LOOKUP: {
        if (in.nodeid != kRoot || std::string(body) != "file") {
          reply(device_, in.unique, ENOENT);
          break;
        }
        // The validity times stay 0, so the kernel keeps neither the name nor the attributes and
        // asks again next time.
        fuse_entry_out entry{};
        entry.nodeid = kFile;
        entry.attr = attributes(kFile);
        reply_with(device_, in.unique, entry);
        break;
      }
      case FUSE_GETATTR: {
        fuse_attr_out attr{};
        attr.attr = attributes(in.nodeid);
        reply_with(device_, in.unique, attr);
        break;
      }
      case FUSE_OPEN:
      case FUSE_OPENDIR: {
        fuse_open_out opened{};
        reply_with(device_, in.unique, opened);
        break;
      }
      case FUSE_RELEASE:
      case FUSE_RELEASEDIR:
      case FUSE_FLUSH:
      case FUSE_ACCESS:
      case FUSE_DESTROY:
        reply(device_, in.unique, 0);
        break;
      case FUSE_STATFS: {
        fuse_statfs_out statfs{};
        statfs.st.bsize = 4096;
        statfs.st.namelen = 255;
        reply_with(device_, in.unique, statfs);
        break;
      }
      default:
        reply(device_, in.unique, ENOSYS);
    }
  }
}

// May be called more than once: each step checks its own state and resets it, so the destructor's
// call after an explicit one does nothing.
void StuckFuse::end() {
  if (server_.joinable()) {
    const std::uint64_t one = 1;
    (void)!::write(stop_, &one, sizeof one);
    server_.join();
  }
  // The last descriptor of the connection closed: every request waiting on
  // it fails, and nothing new is asked.
  if (device_ >= 0) ::close(device_);
  device_ = -1;
  if (stop_ >= 0) ::close(stop_);
  stop_ = -1;
  // MNT_DETACH takes the mount out of the tree even while something still has it open.
  if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  mounted_ = false;
}

}  // namespace launcher::test
