#pragma once
// adosql's prompt, set with --prompt or the prompt command, with the mariadb client's escapes:
// \d database ("(none)" when there is none), \u user, \U user@host account, \h host, \p port
// or socket, \v server version, \l delimiter, \c statement counter, \D date, \R and \r hours
// (24 and 12), \m minutes, \s seconds, \P am/pm, \w weekday, \o and \O month, \Y and \y year,
// \N server kind (MariaDB or MySQL), \n newline, \t tab, \_ and "\ " blank, \S ";", \' \" \\.
// Another escape stands for its letter. Values from the server are made safe for the terminal.
//
// Threads: used by one thread at a time.

#include <ctime>
#include <string>
#include <string_view>

namespace adosql {

class Prompt {
 public:
  // What the escapes stand for; the session fills in what the format asks for (NeedsDatabase).
  struct Facts {
    std::string database, user, account, host, port, version, delimiter = ";";
    long counter = 0;
    std::tm now{};
  };

  explicit Prompt(std::string format = "adosql> ") : format_(std::move(format)) {}

  const std::string& Format() const noexcept { return format_; }
  void SetFormat(std::string format) { format_ = std::move(format); }
  // Whether the format shows what only the server can tell (the database, the account): asked
  // for once a prompt only then.
  bool NeedsServer() const;

  std::string Expand(const Facts& facts) const;

 private:
  std::string format_;
};

}  // namespace adosql
