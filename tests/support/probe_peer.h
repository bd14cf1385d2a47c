// A scripted TCP peer for the probe's tests: it listens on 127.0.0.1 and
// plays a script on every connection it accepts, one connection at a time,
// on a thread of its own. Every wait inside a script can be cut short, so a
// test never hangs on a peer that outlives the probe.
#ifndef ZOREL_TESTS_SUPPORT_PROBE_PEER_H_
#define ZOREL_TESTS_SUPPORT_PROBE_PEER_H_

#include <atomic>
#include <cstdio>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include "presence/probe.h"

namespace zorel::test_support {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using std::chrono::milliseconds;

class ScriptedPeer {
 public:
  class Connection;
  using Script = std::function<void(Connection&)>;

  // What a script can do with one accepted connection. Each operation
  // answers false when the probe has gone away or the peer is stopping.
  class Connection {
   public:
    Connection(ScriptedPeer& peer, tcp::socket& socket) : peer_(peer), socket_(socket) {}

    // The request's head, up to and with the blank line that ends it.
    std::string read_head() {
      std::string data;
      bool done = false;
      boost::system::error_code ec;
      std::size_t head = 0;
      asio::async_read_until(socket_, asio::dynamic_buffer(data), "\r\n\r\n",
                             [&](boost::system::error_code e, std::size_t n) {
                               ec = e;
                               head = n;
                               done = true;
                             });
      if (!peer_.drive(done, [this] { abort(); }) || ec) return {};
      data.resize(head);
      peer_.record_request(data);
      return data;
    }

    bool send(std::string_view bytes) {
      bool done = false;
      boost::system::error_code ec;
      asio::async_write(socket_, asio::buffer(bytes.data(), bytes.size()),
                        [&](boost::system::error_code e, std::size_t) {
                          ec = e;
                          done = true;
                        });
      return peer_.drive(done, [this] { abort(); }) && !ec;
    }

    bool pause(milliseconds how_long) {
      asio::steady_timer timer(peer_.io_, how_long);
      bool done = false;
      timer.async_wait([&](boost::system::error_code) { done = true; });
      return peer_.drive(done, [&timer] { timer.cancel(); });
    }

    // Ends the peer's sending side: the probe reads the end of the stream.
    void end_sending() {
      boost::system::error_code ec;
      socket_.shutdown(tcp::socket::shutdown_send, ec);
    }

    // Reads and drops whatever comes until the probe closes its side.
    void wait_for_close() {
      char sink[4096];
      for (;;) {
        bool done = false;
        boost::system::error_code ec;
        socket_.async_read_some(asio::buffer(sink), [&](boost::system::error_code e, std::size_t) {
          ec = e;
          done = true;
        });
        if (!peer_.drive(done, [this] { abort(); })) return;
        if (ec) {
          ++peer_.closes_seen_;
          return;
        }
      }
    }

    // Drops the connection with a reset instead of an orderly close.
    void reset() {
      boost::system::error_code ec;
      socket_.set_option(asio::socket_base::linger(true, 0), ec);
      socket_.close(ec);
    }

    void abort() {
      boost::system::error_code ec;
      socket_.close(ec);
    }

   private:
    ScriptedPeer& peer_;
    tcp::socket& socket_;
  };

  // A peer on 127.0.0.1:`port` (0: a port the system picks), or nothing
  // when that port cannot be had.
  static std::unique_ptr<ScriptedPeer> listen(Script script, unsigned short port = 0) {
    std::unique_ptr<ScriptedPeer> peer(new ScriptedPeer(std::move(script)));
    boost::system::error_code ec;
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
    peer->acceptor_.open(endpoint.protocol(), ec);
    if (!ec) peer->acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) peer->acceptor_.bind(endpoint, ec);
    if (!ec) peer->acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return nullptr;
    peer->port_ = peer->acceptor_.local_endpoint().port();
    peer->thread_ = std::thread([p = peer.get()] { p->serve(); });
    return peer;
  }

  ~ScriptedPeer() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }

  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  long long port() const { return port_; }
  int connections() const { return connections_; }
  int closes_seen() const { return closes_seen_; }
  std::vector<std::string> requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  explicit ScriptedPeer(Script script) : script_(std::move(script)), acceptor_(io_) {}

  // Runs the peer's io_context until `done`, in short slices so that a
  // stopping peer is noticed; on stop, `cancel` ends the pending operation
  // and its handler still runs before this returns.
  template <typename Cancel>
  bool drive(bool& done, Cancel cancel) {
    while (!done) {
      if (stopping_) {
        cancel();
        while (!done) {
          io_.restart();
          io_.run_one();
        }
        return false;
      }
      io_.restart();
      io_.run_for(milliseconds(20));
    }
    return true;
  }

  void serve() {
    while (!stopping_) {
      tcp::socket socket(io_);
      bool done = false;
      boost::system::error_code ec;
      acceptor_.async_accept(socket, [&](boost::system::error_code e) {
        ec = e;
        done = true;
      });
      if (!drive(done, [this] {
            boost::system::error_code ignored;
            acceptor_.close(ignored);
          })) {
        return;
      }
      if (ec) continue;
      ++connections_;
      Connection connection(*this, socket);
      script_(connection);
      boost::system::error_code ignored;
      socket.shutdown(tcp::socket::shutdown_both, ignored);
      socket.close(ignored);
    }
  }

  void record_request(const std::string& head) {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(head);
  }

  Script script_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  long long port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> closes_seen_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// An answer with a fixed length, the way a small web app sends one.
inline std::string http_answer(std::string_view status_line, std::string_view body) {
  return std::string(status_line) + "\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + std::string(body);
}

inline const std::string kOrganismBody = R"({"vivo": true, "nombre": "Animalito", "organismo_id": "ZOREL_GHJK23456789"})";

// A peer that answers every request the way a running organism does.
inline ScriptedPeer::Script organism_script(std::string body = kOrganismBody) {
  return [body](ScriptedPeer::Connection& c) {
    if (c.read_head().empty()) return;
    if (c.send(http_answer("HTTP/1.1 200 OK", body))) c.wait_for_close();
  };
}

// The probe's answer, or nothing when it has not given one by the deadline.
// It runs on a thread of its own, so a probe that never gives up fails the
// test instead of hanging it (the thread ends once its peer is gone).
inline std::optional<bool> http_ready_within(long long port, milliseconds timeout,
                                             milliseconds deadline = milliseconds(10000)) {
  auto answer = std::make_shared<std::promise<bool>>();
  std::future<bool> result = answer->get_future();
  std::thread([answer, port, timeout] { answer->set_value(http_ready(port, timeout)); }).detach();
  if (result.wait_for(deadline) != std::future_status::ready) return std::nullopt;
  return result.get();
}

struct NamedScript {
  const char* name;
  ScriptedPeer::Script script;
};

// Peers that must never pass for an organism: each answers wrongly, too
// much, too little or not at all. None of them needs more than a short
// limit to be judged.
inline std::vector<NamedScript> hostile_scripts() {
  const std::string organism = http_answer("HTTP/1.1 200 OK", kOrganismBody);
  const std::string chunked_head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  const auto answer_then_wait = [](std::string answer) {
    return [answer](ScriptedPeer::Connection& c) {
      c.read_head();
      if (c.send(answer)) c.wait_for_close();
    };
  };
  const std::string body = kOrganismBody;
  const std::string size = [&] {
    char hex[32];
    std::snprintf(hex, sizeof hex, "%zx", body.size());
    return std::string(hex);
  }();
  return {
      {"accepts and never answers", [](ScriptedPeer::Connection& c) { c.wait_for_close(); }},
      {"reads the request and never answers",
       [](ScriptedPeer::Connection& c) {
         c.read_head();
         c.wait_for_close();
       }},
      {"resets at once", [](ScriptedPeer::Connection& c) { c.reset(); }},
      {"resets after the request",
       [](ScriptedPeer::Connection& c) {
         c.read_head();
         c.reset();
       }},
      {"resets in the middle of the body",
       [](ScriptedPeer::Connection& c) {
         c.read_head();
         c.send("HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n{\"vivo\": tr");
         c.reset();
       }},
      {"header, then silence",
       [](ScriptedPeer::Connection& c) {
         c.read_head();
         if (c.send("HTTP/1.1 200 OK\r\nContent-Length: 14\r\n\r\n")) c.wait_for_close();
       }},
      {"closes without a word", [](ScriptedPeer::Connection&) {}},
      {"garbage that is not HTTP",
       answer_then_wait(std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + "SSH-2.0-x\r\n" +
                        organism)},
      // A header block that never ends: the probe stops at its own limit.
      {"huge header block",
       [](ScriptedPeer::Connection& c) {
         c.read_head();
         if (!c.send("HTTP/1.1 200 OK\r\n")) return;
         const std::string line = "X-Relleno: " + std::string(1000, 'a') + "\r\n";
         std::string block;
         for (int i = 0; i < 64; ++i) block += line;
         for (int sent = 0; sent < 8 * 1024 * 1024; sent += static_cast<int>(block.size()))
           if (!c.send(block)) return;
         if (c.send("\r\n" + std::string(kOrganismBody))) c.wait_for_close();
       }},
      {"chunk size that is not hexadecimal",
       answer_then_wait(chunked_head + "zz\r\n" + body + "\r\n0\r\n\r\n")},
      {"chunk size beyond any length",
       answer_then_wait(chunked_head + "ffffffffffffffffff\r\n" + body + "\r\n0\r\n\r\n")},
      {"chunk size larger than the chunk, then the end",
       [chunked_head, body](ScriptedPeer::Connection& c) {
         c.read_head();
         c.send(chunked_head + "1000\r\n" + body + "\r\n0\r\n\r\n");
       }},
      {"negative chunk size", answer_then_wait(chunked_head + "-" + size + "\r\n" + body + "\r\n0\r\n\r\n")},
      {"redirect to the organism's answer elsewhere",
       answer_then_wait("HTTP/1.1 302 Found\r\nLocation: /estado\r\nContent-Length: 0\r\n\r\n")},
  };
}

}  // namespace zorel::test_support

#endif  // ZOREL_TESTS_SUPPORT_PROBE_PEER_H_
