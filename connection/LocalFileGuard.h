#pragma once
// What a server may read of the application's files. A server answers LOAD DATA LOCAL INFILE
// with a request for a file by name, and it may send such a request in answer to any statement
// at all (and so may anyone who can pose as the server on a link without verified TLS). With
// this guard installed, the client library asks it first: a file is sent only when the
// statement being run names it in its LOCAL INFILE clause, and only a regular file. Without a
// guard the client library refuses every request (Open turns local files off unless the
// connection string asks for them).
//
// Threads: used by one thread at a time, with its connection.

#include <string>
#include <string_view>
#include <vector>

struct st_mysql;

class LocalFileGuard {
 public:
  // Makes the client library ask this guard before it opens a file for the server. The guard
  // must outlive the handle.
  void Install(st_mysql* handle);

  // The statement being sent, for the length of one call into the client library.
  class Running {
   public:
    Running(LocalFileGuard* guard, std::string_view statement) : guard_(guard) {
      if (guard_) guard_->statement_ = statement;
    }
    ~Running() {
      if (guard_) guard_->statement_ = {};
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

   private:
    LocalFileGuard* guard_;
  };

  // Whether the server may have the file `name`: the statement being run names it.
  bool Allows(std::string_view name) const;

  // The file names a statement gives after LOCAL INFILE, each as the server reads its quoted
  // text with and without backslash escapes (the session's mode is not known here).
  static std::vector<std::string> NamedFiles(std::string_view statement);

 private:
  std::string_view statement_;
};
