#pragma once
// Cuts input, fed line by line, into SQL statements and client commands the way the `mariadb`
// client reads them, so that a script written for it runs here unchanged:
//
// - A statement ends at the delimiter (";" until DELIMITER changes it) outside quotes ('…',
//   "…", `…`) and comments (`-- `, `#`, `/* */`), or at \g (\G: print it vertically). A line
//   without one continues the statement; at the end of the input an open statement still runs.
// - Comments before a statement are dropped; comments inside it are sent with it. An executable
//   comment (/*! … */, /*M! … */) is SQL for the server and part of the statement.
// - A backslash command (\q, \G, \. FILE, …) is recognised anywhere outside quotes and block
//   comments, executable comments included (where `mariadb-dump` writes its sandbox switch \-);
//   one that takes an argument takes the rest up to the delimiter (or the end of the executable
//   comment, or of the line). \N stays in the text (it is the server's NULL). An unknown one is
//   an error.
// - A long command (quit, source FILE, DELIMITER xx, …) is recognised only at the start of a
//   line while no statement is open, as its first word, case-insensitively; one that takes no
//   argument must stand alone. A delimiter may follow it ("quit;"), and a statement made of a
//   long command alone is that command too ("source a.sql; …").
// - DELIMITER is handled here; everything else is handed to the caller as an Item.
//
// The text of a statement is kept as written (lines joined by "\n"), without its delimiter.
// Quotes and comments are read as the server reads them (connection/sqltext/Tokenizer.h), with
// backslash escapes as by default; "--" before a control byte opens a comment there too.
//
// Threads: used by one thread at a time.

#include <string>
#include <string_view>
#include <vector>

#include "connection/sqltext/Tokenizer.h"

namespace adosql {

class StatementReader {
 public:
  struct Item {
    enum class Kind {
      Statement,  // text: the SQL; vertical: ended by \G or ego
      Command,    // command: its long name ("quit", "source", …); text: its argument, trimmed
      Empty,      // a delimiter or \g with no statement before it
      Error,      // text: why the input cannot be read (an unknown command, a bad DELIMITER)
    };
    Kind kind = Kind::Statement;
    std::string text;
    std::string command;
    bool vertical = false;
    int line = 0;  // where it starts, counted from 1
  };

  explicit StatementReader(std::string delimiter = ";");

  // Takes one line, without its line break; appends the items it completes.
  void Line(std::string_view line, std::vector<Item>& out);
  // The end of the input: an open statement is complete all the same.
  void Finish(std::vector<Item>& out);
  // Drops the open statement (\c, or Ctrl-C at the prompt).
  void Clear();

  // Whether a statement is open, so that the next line continues it.
  bool Pending() const noexcept;
  // The quote the input is inside of (' " `), or 0.
  char OpenQuote() const noexcept { return state_.in == sqltext::State::In::Quote ? state_.quote : 0; }
  bool InComment() const noexcept {
    return state_.in != sqltext::State::In::Code && state_.in != sqltext::State::In::Quote;
  }
  // The statement read so far (for \p).
  const std::string& Text() const noexcept { return text_; }
  int LineNumber() const noexcept { return line_; }

  const std::string& Delimiter() const noexcept { return delimiter_; }
  void SetDelimiter(std::string delimiter) { delimiter_ = std::move(delimiter); }

  struct CommandInfo {
    const char* name;
    char letter;
    bool takesArgument;
    const char* help;
  };
  // Every client command, in the order help lists them.
  static const std::vector<CommandInfo>& Commands();

 private:
  // A long command at the start of a line; false when the line is not one.
  bool longCommand(std::string_view line, std::vector<Item>& out);
  // Ends the open statement: a statement, a long command made of it, or an empty one.
  void finish(std::vector<Item>& out, bool terminated, bool vertical, bool byDelimiter);
  void command(const CommandInfo& info, std::string argument, std::vector<Item>& out);
  void markContent();
  void reset();

  std::string delimiter_;
  std::string text_;
  bool content_ = false;  // something besides blanks and comments
  sqltext::State state_;  // inside a quote or comment, and whether an executable comment is open
  int line_ = 0;
  int startLine_ = 0;
};

}  // namespace adosql
