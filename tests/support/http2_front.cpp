/*
 * Sets up a private nginx in a temporary folder: the certificate, key and configuration are
 * written first, then the process is started and its port is tried until a connection succeeds.
 * Only then does ready_ become true, so every early return leaves the front not running. The
 * destructor stops the process if one is still held.
 */
#include "support/http2_front.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <fmt/format.h>

#include "support/file_tree.h"

namespace launcher::test {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// A port nothing listens on now; nginx binds it a moment later.
std::uint16_t free_port() {
  // Port 0 lets the system choose a free port; the acceptor closes on return, which frees it for
  // nginx to bind.
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

bool accepts_connections(std::uint16_t port) {
  asio::io_context io;
  tcp::socket socket(io);
  boost::system::error_code ec;
  // A plain TCP connection is enough to show that the port is listening; no TLS handshake is made.
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  return !ec;
}

std::filesystem::path nginx_program() {
  // The sbin folder is often not on a normal user's PATH, so the usual places are tried before the
  // bare name is left to the path search.
  for (const char* path : {"/usr/sbin/nginx", "/usr/bin/nginx"})
    if (std::filesystem::exists(path)) return path;
  return "nginx";
}

}  // namespace

Http2Front::Http2Front(const FakeHttpServer& backend, const TlsIdentity& identity) {
  auto dir = dir_.path();
  write_file(dir / "server.pem", identity.certificate_pem);
  write_file(dir / "server.key", identity.key_pem);
  // The port must be known before the configuration is formatted. In that text doubled braces come
  // out as single ones, while {dir}, {port} and {backend} are filled in.
  port_ = free_port();
  // One process that never leaves the foreground, its files all in the
  // temporary folder; no buffering, so streamed answers pass at once.
  write_file(dir / "nginx.conf", fmt::format(R"(daemon off;
master_process off;
worker_processes 1;
pid {dir}/nginx.pid;
error_log {dir}/error.log warn;
events {{ worker_connections 1024; }}
http {{
  access_log off;
  client_body_temp_path {dir}/body;
  proxy_temp_path {dir}/proxy;
  fastcgi_temp_path {dir}/fastcgi;
  uwsgi_temp_path {dir}/uwsgi;
  scgi_temp_path {dir}/scgi;
  server {{
    listen 127.0.0.1:{port} ssl http2;
    ssl_certificate {dir}/server.pem;
    ssl_certificate_key {dir}/server.key;
    location / {{
      proxy_pass http://127.0.0.1:{backend};
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_set_header X-Front-Protocol $server_protocol;
      proxy_set_header X-Front-Connection $remote_port;
      proxy_buffering off;
      proxy_request_buffering off;
    }}
  }}
}}
)",
                                             fmt::arg("dir", dir.string()), fmt::arg("port", port_),
                                             fmt::arg("backend", backend.port())));
  // The -e option names the error log before the configuration is read, so a complaint about the
  // configuration itself also lands in the file quoted below.
  auto started = platform::ChildProcess::start(
      {.program = nginx_program(),
       .args = {"-p", dir.string(), "-c", (dir / "nginx.conf").string(), "-e", (dir / "error.log").string()},
       .search_path = true},
      platform::Stdio::null, platform::Stdio::inherit);
  if (!started) {
    ADD_FAILURE() << "could not start nginx: " << started.error();
    return;
  }
  nginx_.emplace(std::move(*started));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!accepts_connections(port_)) {
    // A deadline of now only asks whether nginx has ended. If it has, nginx_ is emptied so that
    // the destructor does not kill a process already waited for.
    if (nginx_->wait_until(std::chrono::steady_clock::now())) {
      nginx_.reset();
      std::ifstream log(dir / "error.log");
      ADD_FAILURE() << "nginx stopped at once:\n" << std::string(std::istreambuf_iterator<char>(log), {});
      return;
    }
    // Here nginx_ keeps its value, so the destructor still stops the process.
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "nginx did not start listening";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ready_ = true;
}

Http2Front::~Http2Front() {
  if (!nginx_) return;
  nginx_->kill();
  nginx_->wait();
}

std::string Http2Front::url(std::string_view target) const {
  return fmt::format("https://127.0.0.1:{}{}", port_, target);
}

}  // namespace launcher::test
