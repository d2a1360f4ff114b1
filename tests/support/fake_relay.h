// A fake of the backend's relay on 127.0.0.1, in both forms: raw TCP at
// tcp_port(), and a WebSocket at "/api/relay" below ws_base() whose binary
// messages carry the same bytes. It runs its own thread.
//
// A host connects with "FJ1 HOST {token}" and gets "OK"; every guest that
// connects with "FJ1 JOIN {token}" gets "OK", and the newest host is sent
// "OPEN {id}"; the host's "FJ1 DATA {id}" connection is then spliced to the
// guest's, bytes and half-closes both ways.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace launcher::test {

class FakeRelay {
 public:
  FakeRelay();
  ~FakeRelay();
  FakeRelay(const FakeRelay&) = delete;
  FakeRelay& operator=(const FakeRelay&) = delete;

  std::uint16_t tcp_port() const;
  std::string ws_base() const;  // "http://127.0.0.1:PORT": the catalog base of the WebSocket form

  // The answer line to HOST and JOIN requests ("OK" unless set).
  void set_answer(std::string line);
  // A relay that answers and then says nothing: a guest that finds no host,
  // and a host's data connection for an id no guest waits on, are kept open
  // in silence (read and dropped) instead of being closed at once: until
  // their other end ends, or, past_their_end, until the relay goes (a relay
  // that ignores a half-close). held() counts those whose other end has not
  // ended yet.
  void hold_unmatched(bool past_their_end = false);
  std::size_t held() const;
  // Sends a line (a line feed is added) on every host's control connection.
  // Calls must not overlap: a WebSocket takes one write at a time, so send
  // several lines as one text joined by line feeds.
  void send_control(const std::string& line);

  std::vector<std::string> requests() const;         // first lines, as received
  std::vector<std::string> control_received() const;  // lines the hosts sent after their request
  std::size_t hosts() const;                         // control connections open now

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace launcher::test
