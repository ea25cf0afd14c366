#pragma once
// Runs statements on an open connection, one at a time through AdoConnection:Execute, and prints
// what each gives: its result through a ResultWriter, the rows it changed, or every error it
// added to the connection's Errors, with its text, on standard error.
//
// Statements are cut from text as adosql's help says: a line is a statement, ";" outside
// quotes and comments ends one too, and a statement goes on past a line break only while a
// quote, a block comment or a parenthesis is open. A piece with nothing but blanks and
// comments is not sent.
//
// Threads: used by one thread at a time, with its connection.

#include <cstdio>
#include <string>
#include <string_view>

#include "connection/AdoConnection.h"
#include "tools/adosql/ResultWriter.h"

class Session {
 public:
  Session(host::Ref<AdoConnection> connection, ResultWriter& writer);

  // Runs the statements of a text, such as the SQL given on the command line.
  void RunText(std::string_view text);
  // Runs the statements read from a stream until its end: with line editing (readline) when
  // the stream is a terminal, otherwise naming the line of each statement that fails.
  void RunInput(std::FILE* in);

  // Whether any statement has failed so far.
  bool Failed() const noexcept { return failed_; }

  // Writes every entry of the errors from the position given (counted from 1) to standard
  // error, each with its text, made safe for a terminal.
  static void PrintErrors(const AdoErrors& errors, int32_t from = 1);

 private:
  class Splitter;
  // Runs one statement; line is where it starts in the input, 0 when no line is to be named.
  void run(const std::string& statement, int line);

  host::Ref<AdoConnection> connection_;
  ResultWriter& writer_;
  bool failed_ = false;
};
