// A file system that stops answering, as a network drive whose server went
// away does: a FUSE mount served by a thread of the test, holding one empty
// file, "file". Until stick() it answers; from then on whatever touches
// what is on it (a stat, an open) waits until the object ends the mount's
// connection. Needs root (or the right to mount) and /dev/fuse.
#pragma once

#include <atomic>
#include <filesystem>
#include <thread>

namespace launcher::test {

class StuckFuse {
 public:
  // Mounts over the empty folder at. mounted() says whether it could.
  explicit StuckFuse(const std::filesystem::path& at);
  ~StuckFuse() { end(); }
  StuckFuse(const StuckFuse&) = delete;
  StuckFuse& operator=(const StuckFuse&) = delete;

  bool mounted() const { return mounted_; }
  std::filesystem::path root() const { return at_; }
  std::filesystem::path file() const { return at_ / "file"; }

  // No request is answered from now on.
  void stick() { stuck_ = true; }
  // Ends the connection: everything waiting on the mount fails at once, and
  // the mount goes. Before anything that waits on it is joined.
  void end();

 private:
  void serve();

  std::filesystem::path at_;
  int device_ = -1;
  int stop_ = -1;  // an eventfd that ends the server thread
  bool mounted_ = false;
  std::atomic<bool> stuck_{false};
  std::thread server_;
};

}  // namespace launcher::test
