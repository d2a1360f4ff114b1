// A TCP server on 127.0.0.1 that sends every byte back and ends its side when
// the client ends its own: a stand-in for a game's LAN world. Each connection
// gets a thread of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace launcher::test {

class EchoServer {
 public:
  EchoServer();
  ~EchoServer();
  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;

  std::uint16_t port() const;
  std::size_t connections() const;  // accepted so far

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace launcher::test
