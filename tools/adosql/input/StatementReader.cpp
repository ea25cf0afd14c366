#include "tools/adosql/input/StatementReader.h"

#include <algorithm>

#include "connection/sqltext/Text.h"
#include "connection/sqltext/Tokenizer.h"

namespace adosql {

namespace {

using sqltext::IsSpace;

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool sameWord(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lower(x) == lower(y);
         });
}

// The first word of a command's argument, or the text inside the quotes it starts with (a
// doubled quote or a backslash keeps the next character), as the client reads DELIMITER's.
std::string firstWord(std::string_view argument) {
  argument = trimmed(argument);
  std::string word;
  if (argument.empty()) return word;
  const char quote = argument.front();
  if (quote != '\'' && quote != '"' && quote != '`') {
    for (const char c : argument) {
      if (IsSpace(c)) break;
      word += c;
    }
    return word;
  }
  for (std::size_t i = 1; i < argument.size(); ++i) {
    const char c = argument[i];
    if (c == '\\' && i + 1 < argument.size()) {
      word += argument[++i];
    } else if (c == quote) {
      if (i + 1 < argument.size() && argument[i + 1] == quote)
        word += argument[++i];
      else
        return word;
    } else {
      word += c;
    }
  }
  return {};  // the quote never closes
}

}  // namespace

const std::vector<StatementReader::CommandInfo>& StatementReader::Commands() {
  // The client's own set; \q is quit's, so quit comes before exit.
  static const std::vector<CommandInfo> commands = {
      {"?", '?', true, "Synonym for 'help'."},
      {"clear", 'c', false, "Clear the current input statement."},
      {"connect", 'r', true, "Reconnect to the server. Optional arguments are db and host."},
      {"delimiter", 'd', true, "Set statement delimiter."},
      {"edit", 'e', false, "(not supported) Edit command with $EDITOR."},
      {"ego", 'G', false, "Send command to the server, display result vertically."},
      {"quit", 'q', false, "Quit adosql."},
      {"exit", 'q', false, "Exit adosql. Same as quit."},
      {"go", 'g', false, "Send command to the server."},
      {"help", 'h', true, "Display this help; help TOPIC asks the server's help."},
      {"nopager", 'n', false, "Disable pager, print to stdout."},
      {"notee", 't', false, "Don't write into outfile."},
      {"nowarning", 'w', false, "Don't show warnings after every statement."},
      {"pager", 'P', true, "Set PAGER [to_pager]. Print the query results via PAGER."},
      {"print", 'p', false, "Print current command."},
      {"prompt", 'R', true, "Change your prompt (\\d database, \\u user, \\h host ...); alone, the default."},
      {"rehash", '#', false, "Rebuild completion hash."},
      {"sandbox", '-', false, "Disallow commands that access the file system (source, pager CMD, system, tee)."},
      {"source", '.', true, "Execute an SQL script file. Takes a file name as an argument."},
      {"status", 's', false, "Get status information from the server."},
      {"system", '!', true, "Execute a system shell command."},
      {"tee", 'T', true, "Set outfile [to_outfile]. Append everything into given outfile."},
      {"use", 'u', true, "Use another database. Takes database name as argument."},
      {"charset", 'C', true, "Switch to another charset."},
      {"warnings", 'W', false, "Show warnings after every statement."},
  };
  return commands;
}

StatementReader::StatementReader(std::string delimiter) : delimiter_(std::move(delimiter)) {}

bool StatementReader::Pending() const noexcept {
  return content_ || state_.in != sqltext::State::In::Code || state_.executable;
}

void StatementReader::reset() {
  text_.clear();
  content_ = false;
  state_ = {};
}

void StatementReader::Clear() { reset(); }

void StatementReader::markContent() {
  if (content_) return;
  // Blanks and comments before a statement are not part of it.
  text_.clear();
  content_ = true;
  startLine_ = line_;
}

void StatementReader::emit(Item item) {
  if (stopped_ || !sink_) return;
  if (!(*sink_)(item)) stopped_ = true;
}

void StatementReader::command(const CommandInfo& info, std::string argument) {
  const std::string_view name = info.name;
  if (name == "delimiter") {
    const std::string delimiter = firstWord(argument);
    if (delimiter.empty())
      emit({Item::Kind::Error, "DELIMITER must be followed by a 'delimiter' character or string", {}, false, line_});
    else if (delimiter.find('\\') != std::string::npos)
      emit({Item::Kind::Error, "DELIMITER cannot contain a backslash character", {}, false, line_});
    else
      delimiter_ = delimiter;
    return;
  }
  if (name == "clear") {
    reset();
    return;
  }
  if (name == "go" || name == "ego") {
    finish(true, name == "ego", false);
    return;
  }
  Item item{Item::Kind::Command, std::string(trimmed(argument)), info.name, false, line_};
  if (name == "print") item.text = text_;
  emit(std::move(item));
}

bool StatementReader::longCommand(std::string_view line) {
  std::string_view text = trimmed(line);
  std::size_t wordEnd = 0;
  while (wordEnd < text.size() && !IsSpace(text[wordEnd])) ++wordEnd;
  const bool isDelimiter = sameWord(text.substr(0, wordEnd), "delimiter");
  if (!isDelimiter) {
    // "quit;" is quit: a delimiter may end the line, but nothing else may follow one.
    if (text.ends_with(delimiter_)) text = trimmed(text.substr(0, text.size() - delimiter_.size()));
    if (text.find(delimiter_) != std::string_view::npos || text.find("\\g") != std::string_view::npos ||
        text.find("\\G") != std::string_view::npos)
      return false;
    wordEnd = std::min(wordEnd, text.size());
  }
  const std::string_view word = text.substr(0, wordEnd);
  const std::string_view argument = trimmed(text.substr(wordEnd));
  for (const CommandInfo& info : Commands()) {
    if (!sameWord(word, info.name) || (!argument.empty() && !info.takesArgument)) continue;
    command(info, std::string(argument));
    return true;
  }
  return false;
}

void StatementReader::finish(bool terminated, bool vertical, bool byDelimiter) {
  if (!content_) {
    reset();
    if (terminated) emit({Item::Kind::Empty, {}, {}, vertical, line_});
    return;
  }
  std::string statement(trimmed(text_));
  const int start = startLine_;
  reset();
  // A statement that is a long command alone, as "source a.sql; SELECT 1;" gives.
  if (byDelimiter) {
    std::size_t end = 0;
    while (end < statement.size() && !IsSpace(statement[end])) ++end;
    const std::string_view word = std::string_view(statement).substr(0, end);
    const std::string_view argument = trimmed(std::string_view(statement).substr(end));
    for (const CommandInfo& info : Commands()) {
      if (!sameWord(word, info.name) || (!argument.empty() && !info.takesArgument)) continue;
      const int saved = line_;
      line_ = start;
      command(info, std::string(argument));
      line_ = saved;
      return;
    }
  }
  emit({Item::Kind::Statement, std::move(statement), {}, vertical, start});
}

void StatementReader::Line(std::string_view line, std::vector<Item>& out) {
  Line(line, [&out](const Item& item) {
    out.push_back(item);
    return true;
  });
}

void StatementReader::Finish(std::vector<Item>& out) {
  Finish([&out](const Item& item) {
    out.push_back(item);
    return true;
  });
}

void StatementReader::Line(std::string_view line, const Sink& sink) {
  sink_ = &sink;
  stopped_ = false;
  read(line);
  sink_ = nullptr;
}

void StatementReader::read(std::string_view line) {
  ++line_;
  if (line_ == 1 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);  // a byte order mark
  if (!Pending() && longCommand(line)) {
    text_.clear();
    return;
  }
  if (!text_.empty()) text_ += '\n';

  for (std::size_t i = 0; i < line.size() && !stopped_; ++i) {
    const char c = line[i];
    const char next = i + 1 < line.size() ? line[i + 1] : '\0';
    if (state_.in != sqltext::State::In::Code) {
      // The rest of a quoted text or comment that an earlier line opened, up to its end on this
      // line (or all of the line).
      sqltext::Tokenizer rest(line.substr(i), reading_, state_);
      sqltext::Token t;
      rest.next(t);
      text_.append(t.text(line.substr(i)));
      state_ = rest.state();
      i += t.end - 1;
      continue;
    }
    if (c == '\\' && i + 1 < line.size()) {
      if (next == 'N') {  // the server's NULL
        markContent();
        text_ += "\\N";
        ++i;
        continue;
      }
      const auto& commands = Commands();
      const auto found = std::find_if(commands.begin(), commands.end(),
                                      [&](const CommandInfo& info) { return info.letter == next; });
      ++i;
      if (found == commands.end()) {
        // Counted, as the client counts it, from where the statement it stands in starts.
        emit({Item::Kind::Error, "Unknown command '\\" + std::string(1, next) + "'.", {}, false,
              content_ ? startLine_ : line_});
        continue;
      }
      if (found->letter == 'g' || found->letter == 'G') {
        finish(true, found->letter == 'G', false);
        continue;
      }
      std::string argument;
      if (found->takesArgument) {
        // The rest up to the delimiter, which goes with it, or to the end of the executable
        // comment the command stands in.
        const bool executable = state_.executable;
        std::size_t end = executable ? line.find("*/", i + 1) : line.find(delimiter_, i + 1);
        if (end == std::string_view::npos) end = line.size();
        argument = line.substr(i + 1, end - i - 1);
        i = executable || end == line.size() ? end - 1 : end + delimiter_.size() - 1;
      }
      command(*found, std::move(argument));
      continue;
    }
    if (line.substr(i).starts_with(delimiter_)) {
      i += delimiter_.size() - 1;
      finish(true, false, true);
      continue;
    }
    // Quotes and comments as the server reads them; "--" also starts a comment at the start of a
    // statement, as the client has it.
    sqltext::Tokenizer here(line.substr(i), reading_, state_);
    sqltext::Token t;
    here.next(t);
    if (t.kind == sqltext::Kind::LineComment || (c == '-' && next == '-' && !content_)) {
      text_.append(line.substr(i));  // a comment to the end of the line
      break;
    }
    if (t.kind == sqltext::Kind::Quoted || t.kind == sqltext::Kind::ExecutableOpen) markContent();
    if (t.kind == sqltext::Kind::Quoted || t.isComment() || t.kind == sqltext::Kind::ExecutableOpen ||
        t.kind == sqltext::Kind::ExecutableClose) {
      if (t.isComment()) commentStart_ = text_.size();
      // An executable comment is SQL that the server runs: part of the statement.
      text_.append(t.text(line.substr(i)));
      state_ = here.state();
      i += t.end - 1;
      continue;
    }
    if (!IsSpace(c)) markContent();
    text_ += c;
  }
  if (!content_ && !InComment()) text_.clear();  // only blanks and comments so far
}

void StatementReader::Finish(const Sink& sink) {
  sink_ = &sink;
  stopped_ = false;
  // A comment the input never closed hides nothing from the server: it and what it holds are
  // dropped, as the `mariadb` client drops them, and the statement before it runs.
  if (state_.in != sqltext::State::In::Code && state_.in != sqltext::State::In::Quote)
    text_.resize(std::min(commentStart_, text_.size()));
  state_.executable = false;
  finish(false, false, false);
  sink_ = nullptr;
}

}  // namespace adosql
