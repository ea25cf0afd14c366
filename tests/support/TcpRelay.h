#pragma once
// A stand-in for a server that dies: a relay on 127.0.0.1 that passes every byte between its
// clients and a real server, until Stop closes every link and its port at once (as a killed
// server's host would: the next connect there is refused).
//
// Threads: the relay runs on a thread of its own; Port and Stop are the owner's.

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

class TcpRelay {
 public:
  // Relays to 127.0.0.1:targetPort from listenPort, or from a port the system picks.
  explicit TcpRelay(uint16_t targetPort, uint16_t listenPort = 0);
  ~TcpRelay();
  TcpRelay(const TcpRelay&) = delete;
  TcpRelay& operator=(const TcpRelay&) = delete;

  bool Listening() const noexcept { return listener_ >= 0; }
  uint16_t Port() const noexcept { return port_; }
  // Closes the port and every relayed link, and waits until the relay has ended.
  void Stop();
  // From now on, the bytes `from` in what a server sends (within one read) reach the client as
  // `to`, of the same length: a relay that poses as the server.
  void ReplaceFromServer(std::string from, std::string to);
  // Hold(true): nothing passes any more and new links are not taken up, as on a server that
  // hangs; every round trip through the relay waits. Hold(false) lets everything through again.
  void Hold(bool held);

 private:
  void run();

  uint16_t target_;
  uint16_t port_ = 0;
  int listener_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::thread thread_;
  std::mutex replaceLock_;
  std::string from_, to_;
};

// A port on 127.0.0.1 that nothing listens on: taken from the system, then let go.
uint16_t ClosedPort();

}  // namespace testsupport
