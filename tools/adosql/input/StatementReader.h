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
// - A block comment still open at the end of the input is dropped, with what it holds; the
//   statement before it still runs.
//
// The text of a statement is kept as written (lines joined by "\n"), without its delimiter.
// Quotes and comments are read as the server reads them (connection/sqltext/Tokenizer.h), with
// the session's backslash mode (SetBackslashEscapes; escapes until told otherwise); "--" before
// a control byte opens a comment there too. Each item goes to the caller as soon as it is
// complete, before the rest of its line is read: a statement may change the session's mode,
// and the server reads the next statement of the same line in the new one.
//
// Threads: used by one thread at a time.

#include <functional>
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

  // Takes each item as it is complete; false stops the reading of the line (quit, a failure),
  // and the rest of it is dropped.
  using Sink = std::function<bool(const Item&)>;

  explicit StatementReader(std::string delimiter = ";");

  // Takes one line, without its line break, handing each item it completes to the sink.
  void Line(std::string_view line, const Sink& sink);
  // The end of the input: an open statement is complete all the same.
  void Finish(const Sink& sink);
  // The same, the items appended to a list.
  void Line(std::string_view line, std::vector<Item>& out);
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

  // Whether a backslash in '...' and "..." takes the byte after it: the session's mode, which
  // the server reports after each statement (off in NO_BACKSLASH_ESCAPES).
  bool BackslashEscapes() const noexcept { return reading_.backslash == sqltext::Backslash::Escapes; }
  void SetBackslashEscapes(bool escapes) noexcept {
    reading_.backslash = escapes ? sqltext::Backslash::Escapes : sqltext::Backslash::Literal;
  }

  struct CommandInfo {
    const char* name;
    char letter;
    bool takesArgument;
    const char* help;
  };
  // Every client command, in the order help lists them.
  static const std::vector<CommandInfo>& Commands();

 private:
  void read(std::string_view line);
  // A long command at the start of a line; false when the line is not one.
  bool longCommand(std::string_view line);
  // Ends the open statement: a statement, a long command made of it, or an empty one.
  void finish(bool terminated, bool vertical, bool byDelimiter);
  void command(const CommandInfo& info, std::string argument);
  // Hands an item to the sink, unless it has stopped the line.
  void emit(Item item);
  void markContent();
  void reset();

  std::string delimiter_;
  sqltext::Settings reading_{sqltext::Backslash::Escapes, sqltext::AnsiQuotes::Off, nullptr, {}, sqltext::Lean::Usual};
  const Sink* sink_ = nullptr;  // while a line is read
  bool stopped_ = false;        // the sink said so: the rest of the line is dropped
  std::size_t commentStart_ = 0;  // where in text_ the block comment open now starts
  std::string text_;
  bool content_ = false;  // something besides blanks and comments
  sqltext::State state_;  // inside a quote or comment, and whether an executable comment is open
  int line_ = 0;
  int startLine_ = 0;
};

}  // namespace adosql
