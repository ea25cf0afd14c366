/*
 * Runs a loopback relay between clients and a target port on a thread of its own. The owner
 * controls that thread only through single bytes written to a pipe: 's' stops it, 'h' holds it and
 * 'r' releases it. The thread polls the pipe, the listener and both sockets of every relayed pair,
 * and copies what it reads from one socket of a pair to the other. ReplaceFromServer shares from_
 * and to_ with the thread under replaceLock_.
 */
#include "support/TcpRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace testsupport {

namespace {

sockaddr_in loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A socket bound to the port, or to one the system picks for 0; -1 on failure.
int boundSocket(uint16_t& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int reuse = 1;
  // SO_REUSEADDR is set only when the socket was created. Its failure is not checked.
  if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address = loopback(port);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

// The socket is bound and then closed without ever listening, so the port answers 0 when no socket
// could be bound.
uint16_t ClosedPort() {
  uint16_t port = 0;
  const int fd = boundSocket(port);
  if (fd >= 0) close(fd);
  return port;
}

TcpRelay::TcpRelay(uint16_t targetPort, uint16_t listenPort) : target_(targetPort), port_(listenPort) {
  listener_ = boundSocket(port_);
  // On any failure the listener is -1 and no thread starts, so Listening answers false and Stop
  // returns at once.
  if (listener_ < 0 || listen(listener_, 16) != 0 || pipe(stopPipe_) != 0) {
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
    return;
  }
  thread_ = std::thread([this] { run(); });
}

TcpRelay::~TcpRelay() {
  Stop();
  for (int fd : stopPipe_)
    if (fd >= 0) close(fd);
}

void TcpRelay::Stop() {
  if (!thread_.joinable()) return;
  const char stop = 's';
  // One 's' byte wakes the thread's poll and makes it close every link and the listener before the
  // join.
  [[maybe_unused]] const ssize_t n = write(stopPipe_[1], &stop, 1);
  thread_.join();
}

void TcpRelay::Hold(bool held) {
  const char say = held ? 'h' : 'r';
  // A byte written before the thread runs, or after it has ended, just stays in the pipe.
  [[maybe_unused]] const ssize_t n = write(stopPipe_[1], &say, 1);
}

void TcpRelay::ReplaceFromServer(std::string from, std::string to) {
  const std::lock_guard<std::mutex> lock(replaceLock_);
  // The replacement is cut or padded with zero bytes to the length of from, so a replaced read
  // keeps its byte count.
  to.resize(from.size());
  from_ = std::move(from);
  to_ = std::move(to);
}

void TcpRelay::run() {
  // Each pair: the client's link and the server's; a byte from one goes to the other.
  std::vector<std::array<int, 2>> pairs;
  auto closeAll = [&] {
    for (const auto& pair : pairs)
      for (int fd : pair) close(fd);
    pairs.clear();
    close(listener_);
    listener_ = -1;
  };
  bool held = false;
  for (;;) {
    // While held, only the owner is heard.
    std::vector<pollfd> watched{{stopPipe_[0], POLLIN, 0}, {listener_, held ? short(0) : short(POLLIN), 0}};
    if (!held)
      for (const auto& pair : pairs)
        for (int fd : pair) watched.push_back({fd, POLLIN, 0});
    // A failed poll, for example one interrupted by a signal, is simply retried.
    if (poll(watched.data(), watched.size(), -1) < 0) continue;
    if (watched[0].revents) {
      char said = 's';
      // A failed read of the pipe ends the relay just as 's' does.
      if (read(stopPipe_[0], &said, 1) != 1 || said == 's') return closeAll();
      held = said == 'h';
      continue;
    }
    if (watched[1].revents & POLLIN) {
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const sockaddr_in address = loopback(target_);
      if (client >= 0 && server >= 0 &&
          connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        pairs.push_back({client, server});
      } else {
        if (client >= 0) close(client);
        if (server >= 0) close(server);
      }
    }
    for (std::size_t i = 2; i < watched.size(); ++i) {
      if (!watched[i].revents) continue;
      const std::size_t pair = (i - 2) / 2, side = (i - 2) % 2;
      if (pair >= pairs.size()) continue;  // this pass already ended it
      char buffer[16384];
      const ssize_t got = read(pairs[pair][side], buffer, sizeof buffer);
      bool ended = got <= 0;
      // Only bytes coming from the server are rewritten, and only matches that lie wholly within
      // one read. Each search resumes one byte after the previous match.
      if (side == 1 && got > 0) {
        const std::lock_guard<std::mutex> lock(replaceLock_);
        if (!from_.empty()) {
          std::string_view seen(buffer, std::size_t(got));
          for (std::size_t at = seen.find(from_); at != std::string_view::npos; at = seen.find(from_, at + 1))
            std::copy(to_.begin(), to_.end(), buffer + at);
        }
      }
      // Partial sends are repeated until the whole read is delivered. A failed send, or a read
      // that returned 0 or less, closes both sockets of the pair.
      for (ssize_t sent = 0; !ended && sent < got;) {
        const ssize_t n = send(pairs[pair][1 - side], buffer + sent, std::size_t(got - sent), MSG_NOSIGNAL);
        ended = n <= 0;
        sent += n > 0 ? n : 0;
      }
      if (ended) {
        for (int fd : pairs[pair]) close(fd);
        pairs.erase(pairs.begin() + std::ptrdiff_t(pair));
        break;  // the positions in watched no longer match pairs: poll again
      }
    }
  }
}

}  // namespace testsupport
