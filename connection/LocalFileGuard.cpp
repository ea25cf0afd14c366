#include "connection/LocalFileGuard.h"

#include <errmsg.h>
#include <fcntl.h>
#include <mysql.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "connection/sqltext/Text.h"
#include "connection/sqltext/Tokenizer.h"

namespace {

// What the client library keeps between the calls for one file.
struct OpenLocalFile {
  std::string name;
  int fd = -1;
  int code = 0;
  char message[512] = {};

  // The message names the file (cut short); the client library reports it as the statement's.
  void fail(const char* format, std::string_view name) {
    code = CR_UNKNOWN_ERROR;
    std::snprintf(message, sizeof message, format, int(std::min<std::size_t>(name.size(), 300)), name.data());
  }
};

int openFile(void** state, const char* name, void* userdata) {
  auto* file = new (std::nothrow) OpenLocalFile;
  *state = file;
  if (!file) return 1;
  const auto* guard = static_cast<const LocalFileGuard*>(userdata);
  file->name = name ? name : "";
  const std::string_view asked = file->name;
  if (!guard->Allows(asked)) {
    file->fail("The server asked for the local file '%.*s', which the statement does not name", asked);
    return 1;
  }
  // Non-blocking, so that a FIFO cannot hold the connection; refused below unless regular.
  file->fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  struct stat st {};
  if (file->fd < 0 || ::fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    file->fail("Can't send the local file '%.*s': not a regular file that can be read", asked);
    return 1;
  }
  return 0;
}

int readFile(void* state, char* buffer, unsigned int length) {
  auto* file = static_cast<OpenLocalFile*>(state);
  ssize_t n;
  do n = ::read(file->fd, buffer, length);
  while (n < 0 && errno == EINTR);
  if (n < 0) {
    file->fail("Error reading the local file '%.*s'", file->name);
    return -1;
  }
  return int(n);
}

void closeFile(void* state) {
  auto* file = static_cast<OpenLocalFile*>(state);
  if (!file) return;
  if (file->fd >= 0) ::close(file->fd);
  delete file;
}

int fileError(void* state, char* message, unsigned int length) {
  const auto* file = static_cast<const OpenLocalFile*>(state);
  if (!file) {
    std::snprintf(message, length, "Out of memory");
    return CR_OUT_OF_MEMORY;
  }
  std::snprintf(message, length, "%s", file->message);
  return file->code;
}


}  // namespace

void LocalFileGuard::Install(MYSQL* handle) {
  mysql_set_local_infile_handler(handle, openFile, readFile, closeFile, fileError, this);
}

bool LocalFileGuard::Allows(std::string_view name) const {
  if (name.empty() || statement_.empty()) return false;
  const std::vector<std::string> named = NamedFiles(statement_);
  return std::find(named.begin(), named.end(), name) != named.end();
}

std::vector<std::string> LocalFileGuard::NamedFiles(std::string_view s) {
  std::vector<std::string> names;
  // The words LOCAL INFILE and then a quoted text, blanks and comments between them. The
  // session's backslash mode is not known here: a text it decides is read both ways.
  enum { Nothing, Local, LocalInfile } seen = Nothing;
  sqltext::Tokenizer tokens(s, sqltext::Settings{});
  for (sqltext::Token t; tokens.next(t);) {
    // Executable comments run: /*!LOCAL*/ is the word.
    if (t.isGap() || t.kind == sqltext::Kind::ExecutableOpen || t.kind == sqltext::Kind::ExecutableClose) continue;
    if (t.kind == sqltext::Kind::Quoted && seen == LocalInfile && t.quote != '`' && t.closed) {
      names.push_back(sqltext::QuotedValue(tokens, s, t, true));
      sqltext::Settings literal;
      literal.backslash = sqltext::Backslash::Literal;
      const sqltext::Tokenizer again(s.substr(t.begin), literal);
      sqltext::Token other;
      if (sqltext::Tokenizer(again).next(other) && other.closed)
        names.push_back(sqltext::QuotedValue(again, s.substr(t.begin), other, false));
    }
    const std::string_view word = t.kind == sqltext::Kind::Word ? t.text(s) : std::string_view();
    seen = sqltext::EqualsUpper(word, "LOCAL")                     ? Local
           : seen == Local && sqltext::EqualsUpper(word, "INFILE") ? LocalInfile
                                                                   : Nothing;
  }
  return names;
}
