#include "tools/adosql/Session.h"

#include <readline/history.h>
#include <readline/readline.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "core/AdoCollectionBase.h"
#include "recordset/AdoRecordSet.h"
#include "tools/adosql/DisplayWidth.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// An error text made safe for a terminal line by line: the library ends its lines with CR LF.
std::string printableLines(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.append(at ? "\n" : "").append(PrintableText(line));
    at = end + 1;
  }
  return out;
}

}  // namespace

// Cuts statements out of input fed to it line by line. The text of a statement is kept as it
// was written, comments included, with its lines joined by "\n".
class Session::Splitter {
 public:
  // Takes one line (without its line break); done(statement, firstLine) gets each statement the
  // line completes.
  template <class Done>
  void Line(std::string_view line, Done&& done) {
    ++line_;
    if (!text_.empty()) text_ += '\n';
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      const char next = i + 1 < line.size() ? line[i + 1] : '\0';
      switch (state_) {
        case State::Plain:
          if (c == ';') {
            finish(done);
            continue;
          }
          if (c == '#' || (c == '-' && next == '-' && (i + 2 == line.size() || isBlank(line[i + 2])))) {
            text_.append(line.substr(i));  // a comment to the end of the line
            i = line.size();
            continue;
          }
          if (c == '/' && next == '*') {
            // "/*!" and "/*M!" hold SQL that the server runs: they count as content.
            const std::string_view rest = line.substr(i + 2);
            if (rest.starts_with('!') || rest.starts_with("M!")) markContent();
            state_ = State::Comment;
            text_ += "/*";
            ++i;
            continue;
          }
          if (c == '\'' || c == '"' || c == '`') {
            state_ = State::Quoted;
            quote_ = c;
          } else if (c == '(') {
            ++depth_;
          } else if (c == ')' && depth_ > 0) {
            --depth_;
          }
          if (!isBlank(c)) markContent();
          text_ += c;
          break;
        case State::Quoted:
          text_ += c;
          if (c == '\\' && quote_ != '`' && i + 1 < line.size())
            text_ += line[++i];
          else if (c == quote_)
            state_ = State::Plain;  // a doubled quote reopens at once
          break;
        case State::Comment:
          text_ += c;
          if (c == '*' && next == '/') {
            text_ += '/';
            ++i;
            state_ = State::Plain;
          }
          break;
      }
    }
    if (state_ == State::Plain && depth_ == 0) finish(done);
  }

  // The end of the input: what is still open is a statement all the same.
  template <class Done>
  void Finish(Done&& done) {
    finish(done);
    state_ = State::Plain;
  }

  // Whether a statement goes on in the next line.
  bool Pending() const noexcept { return !text_.empty(); }

 private:
  enum class State { Plain, Quoted, Comment };

  void markContent() {
    if (!content_) startLine_ = line_;
    content_ = true;
  }
  template <class Done>
  void finish(Done& done) {
    if (content_) done(std::string(trimmed(text_)), startLine_);
    text_.clear();
    content_ = false;
    depth_ = 0;
  }

  std::string text_;
  State state_ = State::Plain;
  char quote_ = 0;
  int depth_ = 0;
  bool content_ = false;  // something besides blanks and comments
  int line_ = 0;
  int startLine_ = 0;
};

Session::Session(host::Ref<AdoConnection> connection, ResultWriter& writer)
    : connection_(std::move(connection)), writer_(writer) {}

void Session::RunText(std::string_view text) {
  Splitter splitter;
  auto done = [this](const std::string& statement, int) { run(statement, 0); };
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    splitter.Line(text.substr(at, end - at), done);
    at = end + 1;
  }
  splitter.Finish(done);
}

void Session::RunInput(std::FILE* in) {
  Splitter splitter;
  const bool terminal = isatty(fileno(in));
  auto done = [this, terminal](const std::string& statement, int line) {
    run(statement, terminal ? 0 : line);
  };
  if (terminal) {
    rl_readline_name = "adosql";
    rl_instream = in;
    rl_outstream = isatty(STDOUT_FILENO) ? stdout : stderr;
    // History stays in memory: statements may hold passwords, so none is written to a file.
    while (char* raw = readline(splitter.Pending() ? "     -> " : "adosql> ")) {
      const std::string line(raw);
      std::free(raw);
      if (!trimmed(line).empty()) add_history(line.c_str());
      splitter.Line(line, done);
    }
    std::fputc('\n', rl_outstream);  // end of input leaves the cursor after the prompt
    clear_history();
  } else {
    char* buffer = nullptr;
    std::size_t capacity = 0;
    for (ssize_t n; (n = getline(&buffer, &capacity, in)) >= 0;) {
      std::string_view line(buffer, std::size_t(n));
      if (line.ends_with('\n')) line.remove_suffix(1);
      if (line.ends_with('\r')) line.remove_suffix(1);
      splitter.Line(line, done);
    }
    std::free(buffer);
  }
  splitter.Finish(done);
}

void Session::run(const std::string& statement, int line) {
  const host::Ref<AdoErrors> errors = connection_->Errors();
  const int32_t before = errors ? errors->Count() : 0;
  host::Usual rows;
  const host::Ref<AdoRecordSet> recordSet =
      host::dynamic_ref_cast<AdoRecordSet>(connection_->Execute(statement, &rows));
  if (recordSet) {
    writer_.Write(*recordSet);
    recordSet->Close();
  }
  if (errors && errors->Count() > before) {
    failed_ = true;
    std::fflush(stdout);
    if (line > 0) std::fprintf(stderr, "adosql: line %d:\n", line);
    PrintErrors(*errors, before + 1);
    return;
  }
  if (!recordSet) {
    // The formats for programs keep standard output for results only.
    std::FILE* to = writer_.ForPeople() ? stdout : stderr;
    if (to == stderr) std::fflush(stdout);
    std::fputs(ResultWriter::RowsText(rows.asInt64(), " affected").c_str(), to);
  }
}

void Session::PrintErrors(const AdoErrors& errors, int32_t from) {
  const int32_t base = CollectionBase();
  std::string text;
  for (int32_t i = from; i <= errors.Count(); ++i) {
    const host::Ref<host::Object> item = errors.Item(host::Usual(i - 1 + base));
    const auto* error = dynamic_cast<const host::Error*>(item.get());
    text += error ? printableLines(error->Description) : std::string("(an error without a text)");
    text += '\n';
  }
  std::fflush(stdout);
  std::fputs(text.c_str(), stderr);
}
