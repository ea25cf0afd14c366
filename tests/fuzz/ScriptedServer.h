#pragma once
// A stand-in for a MariaDB server inside a fuzz target, so that recordsets get real stored
// results without a server: it speaks enough of the client/server protocol (greeting, an
// accepted login, pings, text result sets) over a unix socket of its own, and answers every
// statement with the result the target set last. The client library reads that result as it
// reads any server's, so the MYSQL_RES a recordset takes over is one the library itself built
// (field descriptions, row list, lengths and all), through the connection's own __Query.
//
// One per process, made on first use and kept to the end; the socket goes with the process.
// Threads: each connection is served on a thread of its own while the target's thread waits for
// the answer; the result to give is handed over under a lock.

#include <mysql.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "connection/AdoConnection.h"
#include "host/Host.h"

class ScriptedServer {
 public:
  struct Column {
    std::string name;
    uint8_t type = MYSQL_TYPE_VAR_STRING;  // enum_field_types
    uint32_t length = 0;
    uint8_t decimals = 0;
    uint16_t flags = 0;
    uint16_t charset = 33;  // utf8_general_ci; 63 is binary
  };
  using Row = std::vector<std::optional<std::string>>;  // none: NULL

  static ScriptedServer& instance() {
    static ScriptedServer* const server = new ScriptedServer();  // never freed: its thread serves on
    return *server;
  }

  // What every statement answers from now on.
  void answerWith(std::vector<Column> columns, std::vector<Row> rows) {
    const std::lock_guard<std::mutex> lock(mutex_);
    columns_ = std::move(columns);
    rows_ = std::move(rows);
  }

  // A new connection to this server, open.
  host::Ref<AdoConnection> connect() const {
    setenv("MYSQL_UNIX_PORT", path_.c_str(), 1);  // where the client library looks for localhost
    auto connection = host::New<AdoConnection>();
    connection->Open(host::Usual("SERVER=localhost;UID=fuzz;PWD=fuzz"));
    if (connection->State() != 1) {
      std::fprintf(stderr, "scripted server: no connection\n");
      std::abort();
    }
    return connection;
  }

 private:
  ScriptedServer() {
    char dir[] = "/tmp/adomysql-scripted.XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    dir_ = dir;
    path_ = dir_ + "/socket";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path_.copy(address.sun_path, sizeof address.sun_path - 1);
    listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 8) != 0)
      std::abort();
    std::atexit([] {
      unlink(instance().path_.c_str());
      rmdir(instance().dir_.c_str());
    });
    std::thread([this] {
      for (;;) {
        const int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        std::thread([this, fd] {
          serve(fd);
          close(fd);
        }).detach();
      }
    }).detach();
  }

  void serve(int fd) {
    // Greeting: protocol 10, as a MySQL server (no MariaDB extensions), native password login.
    std::string greeting;
    greeting += char(10);
    greeting += std::string("8.0.0-scripted") + '\0';
    put(greeting, 1, 4);                         // connection id
    greeting += std::string("abcdefgh") + '\0';  // scramble, first part
    const uint32_t capabilities = CLIENT_MYSQL | CLIENT_LONG_FLAG | CLIENT_CONNECT_WITH_DB | CLIENT_PROTOCOL_41 |
                                  CLIENT_TRANSACTIONS | CLIENT_SECURE_CONNECTION | CLIENT_MULTI_RESULTS |
                                  CLIENT_PLUGIN_AUTH;
    put(greeting, capabilities & 0xFFFF, 2);
    greeting += char(33);  // character set
    put(greeting, 2, 2);   // status: autocommit
    put(greeting, capabilities >> 16, 2);
    greeting += char(21);  // scramble length
    greeting += std::string(10, '\0');
    greeting += std::string("ijklmnopqrst") + '\0';  // scramble, second part
    greeting += std::string("mysql_native_password") + '\0';
    if (!send(fd, 0, greeting)) return;
    std::string packet;
    uint8_t sequence = 0;
    if (!receive(fd, packet, sequence)) return;  // the login, taken as it comes
    if (!send(fd, uint8_t(sequence + 1), ok())) return;
    while (receive(fd, packet, sequence)) {
      if (packet.empty() || packet[0] == 0x01) return;  // COM_QUIT
      if (packet[0] == 0x03) {                           // COM_QUERY
        if (!answer(fd)) return;
      } else if (!send(fd, 1, ok())) {
        return;
      }
    }
  }

  bool answer(int fd) {
    const std::lock_guard<std::mutex> lock(mutex_);
    uint8_t sequence = 1;
    std::string packet;
    lengthEncoded(packet, columns_.size());
    if (!send(fd, sequence++, packet)) return false;
    for (const Column& c : columns_) {
      packet.clear();
      for (const char* part : {"def", "fuzz", "t", "t"}) text(packet, part);
      text(packet, c.name);
      text(packet, c.name);
      packet += char(0x0c);
      put(packet, c.charset, 2);
      put(packet, c.length, 4);
      packet += char(c.type);
      put(packet, c.flags, 2);
      packet += char(c.decimals);
      put(packet, 0, 2);
      if (!send(fd, sequence++, packet)) return false;
    }
    if (!send(fd, sequence++, eof())) return false;
    for (const Row& row : rows_) {
      packet.clear();
      for (const std::optional<std::string>& value : row) {
        if (value)
          text(packet, *value);
        else
          packet += char(0xfb);
      }
      if (!send(fd, sequence++, packet)) return false;
    }
    return send(fd, sequence, eof());
  }

  static void put(std::string& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xFF);
  }
  static void lengthEncoded(std::string& out, uint64_t v) {
    if (v < 251) {
      out += char(v);
    } else if (v < (1u << 16)) {
      out += char(0xfc);
      put(out, v, 2);
    } else if (v < (1u << 24)) {
      out += char(0xfd);
      put(out, v, 3);
    } else {
      out += char(0xfe);
      put(out, v, 8);
    }
  }
  static void text(std::string& out, std::string_view s) {
    lengthEncoded(out, s.size());
    out += s;
  }
  static std::string ok() { return std::string("\0\0\0\2\0\0\0", 7); }
  static std::string eof() { return std::string("\xfe\0\0\2\0", 5); }

  bool send(int fd, uint8_t sequence, const std::string& payload) {
    if (payload.size() >= 0xFFFFFF) return false;  // one packet is all any answer here needs
    std::string frame;
    put(frame, payload.size(), 3);
    frame += char(sequence);
    frame += payload;
    return writeAll(fd, frame.data(), frame.size());
  }
  bool receive(int fd, std::string& payload, uint8_t& sequence) {
    unsigned char header[4];
    if (!readAll(fd, header, 4)) return false;
    const std::size_t size = header[0] | header[1] << 8 | header[2] << 16;
    sequence = header[3];
    payload.resize(size);
    return readAll(fd, payload.data(), size);
  }
  static bool writeAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
      const ssize_t done = write(fd, p, n);
      if (done <= 0) return false;
      p += done;
      n -= std::size_t(done);
    }
    return true;
  }
  static bool readAll(int fd, void* to, std::size_t n) {
    auto* p = static_cast<char*>(to);
    while (n > 0) {
      const ssize_t done = read(fd, p, n);
      if (done <= 0) return false;
      p += done;
      n -= std::size_t(done);
    }
    return true;
  }

  std::string dir_, path_;
  int listener_ = -1;
  std::mutex mutex_;
  std::vector<Column> columns_;
  std::vector<Row> rows_;
};
