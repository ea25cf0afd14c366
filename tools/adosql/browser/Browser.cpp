#include "tools/adosql/browser/Browser.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/AdoServer.h"
#include "tools/adosql/browser/BrowserModel.h"
#include "tools/adosql/browser/Screen.h"
#include "tools/adosql/session/Cancel.h"
#include "tools/adosql/session/Session.h"
#include "tools/adosql/terminal/Characters.h"
#include "tools/adosql/terminal/DisplayWidth.h"

namespace adosql {

namespace {

using host::Ref;
using host::Usual;

// How long a wait for a key lasts before the browser looks at the signals again.
constexpr int kKeyWaitMs = 500;
// Title, column captions, status and help lines around the rows.
constexpr int kChromeLines = 4;
constexpr int kMinLines = kChromeLines + 1;
constexpr int kMinCols = 20;
// A typed row number has at most this many digits (more than any row count can need).
constexpr std::size_t kMaxRowDigits = 10;
// A typed search text, column name or file name has at most this many characters.
constexpr std::size_t kMaxAnswer = 1024;

// ---------------------------------------------------------------------------------------------
// Signals: a hangup, a kill or Ctrl-C sent from elsewhere end the browser through its clean path
// (the client unregistered, the server closed, the terminal given back). Installed before the
// statement first runs, and before curses starts, which then leaves these signals alone.
//
// While a statement runs on the server, each of them first stops it: the handler passes it on to
// the SIGINT handler it replaced, the Cancel's, which has its watcher send KILL QUERY. Ctrl-C
// then does no more; the others end the browser once the statement has returned.

constexpr int kSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
constexpr std::size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];

volatile std::sig_atomic_t pendingSignal = 0;
volatile std::sig_atomic_t statementRunning = 0;
void (*volatile stopStatement)(int) = nullptr;

extern "C" void noteSignal(int signo) {
  if (statementRunning != 0) {
    if (void (*stop)(int) = stopStatement) {
      stop(SIGINT);
      if (signo == SIGINT) return;
    }
  }
  pendingSignal = signo;
}

class SignalGuard {
 public:
  SignalGuard() {
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the wait for a key ends at once
    for (std::size_t i = 0; i < kSignalCount; ++i) {
      sigaction(kSignals[i], nullptr, &saved_[i]);
      const struct sigaction& old = saved_[i];
      if (kSignals[i] == SIGINT && (old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler != SIG_DFL &&
          old.sa_handler != SIG_IGN)
        stopStatement = old.sa_handler;
      // A signal the user's shell ignores for us (nohup) stays ignored.
      if (saved_[i].sa_handler != SIG_IGN) sigaction(kSignals[i], &action, nullptr);
    }
  }
  ~SignalGuard() {
    for (std::size_t i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &saved_[i], nullptr);
    stopStatement = nullptr;
  }
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

 private:
  struct sigaction saved_[kSignalCount] {};
};

// While a statement runs on the server. The browser's thread is then inside the client library,
// where a handler must not cut a read of the server's answer short: it takes none of the signals
// above, which go to the Cancel's watcher thread (or wait for the statement's end, without one).
// The Cancel knows which session to stop, and the terminal sends Ctrl-C as a signal.
class StatementRun {
 public:
  StatementRun(Cancel* cancel, AdoConnection& connection, Screen* screen) : cancel_(cancel), screen_(screen) {
    sigset_t block;
    sigemptyset(&block);
    for (const int signo : kSignals) sigaddset(&block, signo);
    pthread_sigmask(SIG_BLOCK, &block, &saved_);
    statementRunning = 1;
    if (cancel_) cancel_->Running(connection.SessionId(), connection.ServerAddress());
    if (screen_) screen_->interruptsAsSignal(true);
  }
  ~StatementRun() {
    if (screen_) screen_->interruptsAsSignal(false);
    if (cancel_) cancel_->Idle();
    statementRunning = 0;
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  StatementRun(const StatementRun&) = delete;
  StatementRun& operator=(const StatementRun&) = delete;

 private:
  Cancel* cancel_;
  Screen* screen_;
  sigset_t saved_;
};

// ---------------------------------------------------------------------------------------------

std::string Digits(int64_t n) { return std::to_string(n); }

// Typed characters as UTF-8, for the model.
std::string Utf8Of(std::wstring_view text) {
  std::string out;
  for (const wchar_t wc : text) {
    const auto c = static_cast<uint32_t>(wc);
    if (c < 0x80) {
      out.push_back(char(c));
    } else if (c < 0x800) {
      out.push_back(char(0xC0 | (c >> 6)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(char(0xE0 | (c >> 12)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (c >> 18)));
      out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Whether the key is the character, or the one on the same key of a Russian layout.
bool IsKey(const Key& key, wchar_t latin, wchar_t cyrillic) {
  return key.kind == Key::Char && (key.ch == latin || (cyrillic != 0 && key.ch == cyrillic));
}

// The keys, as the help screen lists them.
constexpr const char* kHelp[] = {
    "Moving",
    "  Up Down, k j          one row",
    "  PgUp PgDn, Space      one page",
    "  Home End, g G         first and last row",
    "  123 Enter             row 123",
    "  Left Right, h l       one column",
    "  c NAME Enter          the next column whose name begins with NAME",
    "Looking",
    "  Enter, v              the current value, whole (x there: hex or text)",
    "  + -                   widen or narrow the current column",
    "  / TEXT Enter          search the current column forward (lower case: any case)",
    "  n N                   the next or the previous match",
    "  Esc                   stops a long search or export",
    "The result",
    "  s                     sort the rows held by the current column; again: descending",
    "                        (numbers and dates by value, text by code point, NULL first)",
    "  r                     run the query again on the server (asks first), keeping the sort",
    "  e FILE Enter          export every row as CSV to a new file",
    "",
    "  Ctrl-C                stops a statement running; otherwise quits",
    "  q, Esc                quit          ? this help (any key leaves it)",
    "",
    "NULL is shown dim; every value is the server's own text.",
};

// ---------------------------------------------------------------------------------------------

class Browser {
 public:
  Browser(BrowserModel& model, Screen& screen, AdoConnection& connection, Cancel* cancel)
      : model_(model), screen_(screen), connection_(connection), cancel_(cancel) {
    model_.setStatementHook([this](bool running) {
      if (running)
        running_.emplace(cancel_, connection_, &screen_);
      else
        running_.reset();
    });
  }
  ~Browser() { model_.setStatementHook({}); }
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  // Runs until the user quits; answers the exit status.
  int run();

 private:
  enum class Mode { Table, Value, Help, Prompt, Confirm };
  enum class Ask { Search, Column, Export };

  // Commands, by mode; handleTable answers false to quit.
  bool handleTable(const Key& key);
  void handleValue(const Key& key);
  void handlePrompt(const Key& key);
  void openValue();
  void layoutValue();
  void ask(Ask what);
  void handleConfirm(const Key& key);
  void runAgain();
  BrowserModel::Progress progress(const std::string& doing);

  // Drawing.
  void render();
  int pageSize() const { return std::max(1, screen_.lines() - kChromeLines); }
  void drawTable();
  void drawTitle(int y, const std::string& text);
  void drawHeader(int y, int numberWidth);
  void drawRow(int y, const BrowserModel::Row& row, int numberWidth, int32_t current);
  void drawStatus(int y);
  void drawBottom(int y);
  void drawValue();
  void drawHelpScreen();
  void ensureColumnVisible(int available);
  std::wstring separator() const { return CodesetIsUtf8() ? L" \u2502 " : L" | "; }

  BrowserModel& model_;
  Screen& screen_;
  AdoConnection& connection_;
  Cancel* cancel_;
  std::optional<StatementRun> running_;
  // Running the statement again may change data or call functions again: asked once.
  bool runAgreed_ = false;
  Mode mode_ = Mode::Table;
  std::size_t firstShown_ = 0;  // the first column on screen
  std::string input_;           // digits of a row number being typed

  Ask asking_ = Ask::Search;
  std::wstring answer_;  // what is being typed at a prompt

  std::optional<BrowserModel::Value> value_;  // the value shown whole
  bool hex_ = false;
  std::vector<DisplayText> valueLines_;  // wrapped to the screen's width
  int valueWidth_ = 0;
  std::size_t valueTop_ = 0;
};

int Browser::run() {
  model_.setPageSize(pageSize());
  render();
  while (true) {
    if (pendingSignal != 0) return 128 + int(pendingSignal);
    const Key key = screen_.read(kKeyWaitMs);
    if (key.kind == Key::None) continue;
    if (key.kind == Key::Closed) return 1;
    if (key.kind == Key::Resize || key.kind == Key::Redraw) {
      // Curses has taken the new size already; the page is read again for the new height.
      screen_.repaintAll();
      model_.setPageSize(pageSize());
      if (mode_ == Mode::Value) layoutValue();
      render();
      continue;
    }
    if (key.kind == Key::Interrupt) return 0;
    switch (mode_) {
      case Mode::Table:
        model_.clearMessage();
        if (!handleTable(key)) return 0;
        break;
      case Mode::Value:
        handleValue(key);
        break;
      case Mode::Help:
        mode_ = Mode::Table;
        break;
      case Mode::Prompt:
        handlePrompt(key);
        break;
      case Mode::Confirm:
        handleConfirm(key);
        break;
    }
    render();
  }
}

void Browser::handleConfirm(const Key& key) {
  mode_ = Mode::Table;
  if (IsKey(key, L'y', L'\u043D') || IsKey(key, L'Y', L'\u041D')) {
    runAgreed_ = true;
    runAgain();
  } else {
    model_.setMessage("Not run; the rows are as they were.");
  }
}

void Browser::runAgain() {
  if (!model_.mayRunAgain()) {
    model_.runAgain();  // which says why not
    return;
  }
  if (!runAgreed_) {
    mode_ = Mode::Confirm;
    return;
  }
  // Said before it starts: the statement may take long, and the keys wait meanwhile.
  Line line(screen_.cols());
  line.add(L" Running the statement again on the server\u2026  (Ctrl-C stops it)", Screen::Bold());
  screen_.draw(screen_.lines() - 1, line.fill());
  screen_.refresh();
  model_.runAgain(progress("Sorting"));
  if (cancel_ && cancel_->TakeCancelled() && !model_.hasResult())
    model_.setMessage(
        "Stopped by Ctrl-C: the statement did not finish, and there are no rows now. r runs it again.");
}

// Answers false to quit.
bool Browser::handleTable(const Key& key) {
  if (key.kind == Key::Char && key.ch >= L'0' && key.ch <= L'9') {
    if (input_.size() < kMaxRowDigits) input_.push_back(char(key.ch));
    return true;
  }
  if (!input_.empty()) {
    switch (key.kind) {
      case Key::Backspace:
        input_.pop_back();
        return true;
      case Key::Enter: {
        const std::string digits = std::move(input_);
        input_.clear();
        model_.goToRow(digits);
        return true;
      }
      case Key::Escape:
        input_.clear();
        return true;
      default:  // any other key drops the number and does what it does
        input_.clear();
        break;
    }
  }
  switch (key.kind) {
    case Key::Up:
      model_.move(-1);
      return true;
    case Key::Down:
      model_.move(1);
      return true;
    case Key::PageUp:
      model_.move(-pageSize());
      return true;
    case Key::PageDown:
      model_.move(pageSize());
      return true;
    case Key::Home:
      model_.goTop();
      return true;
    case Key::End:
      model_.goBottom();
      return true;
    case Key::Left:
      model_.left();
      return true;
    case Key::Right:
      model_.right();
      return true;
    case Key::Enter:
      openValue();
      return true;
    case Key::Escape:
      return false;
    case Key::Char:
      break;
    default:
      return true;
  }
  // The keys of the commands a Russian layout also has (ы, к, й) do the same.
  if (IsKey(key, L'q', L'\u0439') || IsKey(key, L'Q', L'\u0419')) return false;
  if (IsKey(key, L's', L'\u044B') || IsKey(key, L'S', L'\u042B')) {
    model_.sort(progress("Sorting"));
  } else if (IsKey(key, L'r', L'\u043A') || IsKey(key, L'R', L'\u041A')) {
    runAgain();
  } else if (IsKey(key, L'j', 0)) {
    model_.move(1);
  } else if (IsKey(key, L'k', 0)) {
    model_.move(-1);
  } else if (IsKey(key, L' ', 0)) {
    model_.move(pageSize());
  } else if (IsKey(key, L'g', 0)) {
    model_.goTop();
  } else if (IsKey(key, L'G', 0)) {
    model_.goBottom();
  } else if (IsKey(key, L'h', 0)) {
    model_.left();
  } else if (IsKey(key, L'l', 0)) {
    model_.right();
  } else if (IsKey(key, L'v', 0)) {
    openValue();
  } else if (IsKey(key, L'+', 0) || IsKey(key, L'=', 0)) {
    model_.widen(1);
  } else if (IsKey(key, L'-', 0)) {
    model_.widen(-1);
  } else if (IsKey(key, L'/', 0)) {
    ask(Ask::Search);
  } else if (IsKey(key, L'n', 0) || IsKey(key, L'N', 0)) {
    model_.searchAgain(key.ch == L'n', progress("Searching"));
  } else if (IsKey(key, L'c', 0)) {
    ask(Ask::Column);
  } else if (IsKey(key, L'e', 0)) {
    ask(Ask::Export);
  } else if (IsKey(key, L'?', 0)) {
    mode_ = Mode::Help;
  }
  return true;
}

void Browser::ask(Ask what) {
  asking_ = what;
  answer_.clear();
  mode_ = Mode::Prompt;
}

void Browser::handlePrompt(const Key& key) {
  switch (key.kind) {
    case Key::Char:
      if (answer_.size() < kMaxAnswer) answer_.push_back(key.ch);
      return;
    case Key::Backspace:
      if (!answer_.empty()) answer_.pop_back();
      return;
    case Key::Escape:
      mode_ = Mode::Table;
      return;
    case Key::Enter:
      break;
    default:
      return;
  }
  mode_ = Mode::Table;
  model_.clearMessage();
  const std::string text = Utf8Of(answer_);
  if (text.empty()) return;
  switch (asking_) {
    case Ask::Search:
      model_.search(text, true, progress("Searching"));
      break;
    case Ask::Column:
      model_.jumpToColumn(text);
      break;
    case Ask::Export:
      model_.exportCsv(text, progress("Exporting"));
      break;
  }
}

// What a walk over a large result shows and how it is stopped: a progress line now and then,
// and a look for Esc (or q, or Ctrl-C) that never waits.
BrowserModel::Progress Browser::progress(const std::string& doing) {
  return [this, doing](int32_t done, int32_t total) {
    if (pendingSignal != 0) return false;
    Line line(screen_.cols());
    line.add(ToDisplay(" " + doing + "\u2026 row " + Digits(done) + " of " + Digits(total) + "  (Esc stops)").chars,
             Screen::Bold());
    screen_.draw(screen_.lines() - 1, line.fill());
    screen_.refresh();
    while (true) {
      const Key key = screen_.read(0);
      if (key.kind == Key::None) return true;
      if (key.kind == Key::Escape || key.kind == Key::Interrupt || key.kind == Key::Closed || IsKey(key, L'q', 0))
        return false;
    }
  };
}

void Browser::openValue() {
  value_ = model_.currentValue();
  if (!value_) return;
  hex_ = !value_->null && !BrowserModel::IsText(value_->bytes);
  valueTop_ = 0;
  layoutValue();
  mode_ = Mode::Value;
}

// The value's lines, wrapped to the screen's width.
void Browser::layoutValue() {
  valueLines_.clear();
  valueWidth_ = std::max(1, screen_.cols());
  if (!value_ || value_->null) return;
  const std::vector<std::string> lines =
      hex_ ? BrowserModel::HexLines(value_->bytes) : BrowserModel::TextLines(value_->bytes);
  for (const std::string& text : lines) {
    const DisplayText whole = ToDisplay(text);
    DisplayText part;
    for (const wchar_t c : whole.chars) {
      const int w = WidthOf(c);
      if (part.width + w > valueWidth_) {
        valueLines_.push_back(std::move(part));
        part = {};
      }
      part.chars.push_back(c);
      part.width += w;
    }
    valueLines_.push_back(std::move(part));
  }
  valueTop_ = std::min(valueTop_, valueLines_.empty() ? 0 : valueLines_.size() - 1);
}

void Browser::handleValue(const Key& key) {
  const std::size_t page = std::size_t(std::max(1, screen_.lines() - 2));
  const std::size_t last = valueLines_.size() > page ? valueLines_.size() - page : 0;
  switch (key.kind) {
    case Key::Up:
      if (valueTop_ > 0) --valueTop_;
      return;
    case Key::Down:
      valueTop_ = std::min(last, valueTop_ + 1);
      return;
    case Key::PageUp:
      valueTop_ = valueTop_ > page ? valueTop_ - page : 0;
      return;
    case Key::PageDown:
      valueTop_ = std::min(last, valueTop_ + page);
      return;
    case Key::Home:
      valueTop_ = 0;
      return;
    case Key::End:
      valueTop_ = last;
      return;
    case Key::Enter:
    case Key::Escape:
      mode_ = Mode::Table;
      return;
    default:
      break;
  }
  if (IsKey(key, L'j', 0) || IsKey(key, L' ', 0)) {
    valueTop_ = std::min(last, valueTop_ + (key.ch == L' ' ? page : 1));
  } else if (IsKey(key, L'k', 0)) {
    if (valueTop_ > 0) --valueTop_;
  } else if (IsKey(key, L'g', 0)) {
    valueTop_ = 0;
  } else if (IsKey(key, L'G', 0)) {
    valueTop_ = last;
  } else if (IsKey(key, L'x', 0) && value_ && !value_->null) {
    hex_ = !hex_;
    valueTop_ = 0;
    layoutValue();
  } else if (IsKey(key, L'q', L'\u0439') || IsKey(key, L'v', 0)) {
    mode_ = Mode::Table;
  }
}

// ---------------------------------------------------------------------------------------------
// Drawing.

void Browser::render() {
  const int lines = screen_.lines();
  const int cols = screen_.cols();
  if (lines < kMinLines || cols < kMinCols) {
    for (int y = 0; y < lines; ++y) {
      Line line(cols);
      if (y == 0) line.add(L"Terminal too small");
      screen_.draw(y, line.fill());
    }
    screen_.refresh();
    return;
  }
  switch (mode_) {
    case Mode::Value:
      drawValue();
      break;
    case Mode::Help:
      drawHelpScreen();
      break;
    case Mode::Table:
    case Mode::Prompt:
    case Mode::Confirm:
      drawTable();
      break;
  }
  screen_.refresh();
}

// Scrolls the columns sideways so that the chosen one is on screen whole (or as much of it as
// the screen can hold).
void Browser::ensureColumnVisible(int available) {
  const auto& columns = model_.columns();
  const std::size_t current = model_.column();
  if (current < firstShown_) firstShown_ = current;
  if (firstShown_ >= columns.size()) firstShown_ = current;
  const auto span = [&](std::size_t from) {
    int width = 0;
    for (std::size_t i = from; i <= current; ++i) width += columns[i].width + 3;
    return width;
  };
  while (firstShown_ < current && span(firstShown_) > available) ++firstShown_;
}

void Browser::drawTable() {
  const int lines = screen_.lines();
  const int cols = screen_.cols();
  model_.setPageSize(pageSize());
  const std::vector<BrowserModel::Row>& page = model_.page();
  const int32_t count = model_.rowCount();
  const int numberWidth = int(Digits(std::max(count, int32_t(1))).size());
  if (!model_.columns().empty()) ensureColumnVisible(cols - numberWidth - 3);

  drawTitle(0, model_.statement());
  drawHeader(1, numberWidth);
  const int32_t current = model_.row();
  const int rows = pageSize();
  for (int i = 0; i < rows; ++i) {
    const int y = 2 + i;
    if (std::size_t(i) < page.size()) {
      drawRow(y, page[std::size_t(i)], numberWidth, current);
      continue;
    }
    Line line(cols);
    if (i == 0 && !model_.hasResult())
      line.add(L"  No result. r runs the statement again, q quits.", Screen::Dim());
    else if (i == 0 && count == 0)
      line.add(L"  (no rows)", Screen::Dim());
    screen_.draw(y, line.fill());
  }
  drawStatus(lines - 2);
  drawBottom(lines - 1);
}

void Browser::drawTitle(int y, const std::string& text) {
  Line line(screen_.cols());
  line.add(L" adosql ", Screen::Reverse() | Screen::Bold());
  line.add(L" ", Screen::Reverse());
  line.add(ToDisplay(text, screen_.cols()).chars, Screen::Reverse());
  screen_.draw(y, line.fill(Screen::Reverse()));
}

void Browser::drawHeader(int y, int numberWidth) {
  const auto& columns = model_.columns();
  Line line(screen_.cols());
  const int base = Screen::Bold() | Screen::Underline();
  line.add(Fit(ToDisplay("#"), numberWidth, true), base);
  for (std::size_t i = firstShown_; i < columns.size() && line.left() > 0; ++i) {
    const BrowserModel::Column& c = columns[i];
    line.add(separator(), base);
    DisplayText caption = ToDisplay(c.name, c.width + 2);
    if (std::ptrdiff_t(i) == model_.sortColumn()) {
      const bool utf8 = CodesetIsUtf8();
      caption.chars += model_.sortDescending() ? (utf8 ? L" \u25BC" : L" v") : (utf8 ? L" \u25B2" : L" ^");
      caption.width += 2;
    }
    line.add(Fit(caption, std::min(c.width, line.left()), c.numeric),
             i == model_.column() ? Screen::Reverse() | Screen::Bold() : base);
  }
  screen_.draw(y, line.fill(base));
}

void Browser::drawRow(int y, const BrowserModel::Row& row, int numberWidth, int32_t current) {
  const auto& columns = model_.columns();
  Line line(screen_.cols());
  const bool isCurrent = row.recno == current;
  const int rowAttr = isCurrent ? Screen::Reverse() : 0;
  line.add(Fit(ToDisplay(Digits(row.recno)), numberWidth, true), rowAttr | Screen::Dim());
  for (std::size_t i = firstShown_; i < columns.size() && i < row.cells.size() && line.left() > 0; ++i) {
    line.add(separator(), rowAttr);
    const BrowserModel::Cell& cell = row.cells[i];
    const int width = std::min(columns[i].width, line.left());
    const int attr = rowAttr | (i == model_.column() ? Screen::Bold() : 0);
    if (cell.null) {
      line.add(Fit(ToDisplay("NULL"), width, columns[i].numeric), attr | Screen::Dim());
      continue;
    }
    DisplayText text = ToDisplay(cell.head, width);
    // A value cut before the column's end still shows the ellipsis, so that no value looks whole
    // when it is not (the screen's edge cuts with one too).
    if (cell.cut && text.width <= width) {
      text.chars.append(std::size_t(width - text.width + 1), L' ');
      text.width = width + 1;
    }
    line.add(Fit(text, width, columns[i].numeric), attr);
  }
  screen_.draw(y, line.fill(rowAttr));
}

void Browser::drawStatus(int y) {
  const auto& columns = model_.columns();
  std::string text;
  if (!model_.hasResult()) {
    text = " No result";
  } else if (model_.rowCount() == 0) {
    text = " No rows";
  } else {
    text = " Row " + Digits(model_.row()) + " of " + Digits(model_.rowCount());
  }
  if (!columns.empty()) {
    text += " | Column " + Digits(int64_t(model_.column()) + 1) + " of " + Digits(int64_t(columns.size())) + ": " +
            columns[model_.column()].name;
  }
  if (model_.sortColumn() >= 0 && std::size_t(model_.sortColumn()) < columns.size()) {
    const std::size_t sorted = std::size_t(model_.sortColumn());
    text +=
        " | Sorted by " + columns[sorted].name + (model_.sortDescending() ? ", descending" : ", ascending");
    // Text in byte order is not what a collation gives: said where it matters.
    if (model_.sortsAsBytes(sorted)) text += columns[sorted].binary ? " by byte" : " by code point";
  }
  Line line(screen_.cols());
  line.add(ToDisplay(text).chars, Screen::Reverse());
  if (!input_.empty())
    line.add(ToDisplay(" | Go to row: " + input_ + "_").chars, Screen::Reverse() | Screen::Bold());
  screen_.draw(y, line.fill(Screen::Reverse()));
}

// The last line: a prompt being answered, the last command's message, or the main keys.
void Browser::drawBottom(int y) {
  Line line(screen_.cols());
  if (mode_ == Mode::Confirm) {
    line.add(L" Run the statement again on the server (its functions run again)? y/n", Screen::Bold());
  } else if (mode_ == Mode::Prompt) {
    const std::string column =
        model_.columns().empty() ? std::string() : model_.columns()[model_.column()].name;
    const std::string question = asking_ == Ask::Search   ? " Search " + column + " for: "
                                 : asking_ == Ask::Column ? " Column: "
                                                          : " Export CSV to new file: ";
    line.add(ToDisplay(question).chars, Screen::Bold());
    // The end of a long answer stays in sight.
    const DisplayText typed = ToDisplay(Utf8Of(answer_));
    std::wstring_view shown = typed.chars;
    const std::size_t room = std::size_t(std::max(1, line.left() - 1));
    if (shown.size() > room) shown.remove_prefix(shown.size() - room);
    line.add(shown);
    line.add(L"_", Screen::Bold());
  } else if (!model_.message().empty()) {
    line.add(ToDisplay(" " + model_.message()).chars, Screen::Bold());
  } else if (CodesetIsUtf8()) {
    // Quitting first: a narrow terminal cuts the end of the line.
    line.add(
        L" q quit  \u2191\u2193 PgUp PgDn Home End move  \u2190\u2192 column  s sort \u25B2\u25BC  r re-run  "
        L"Enter value  / search  c column  e export  ? help");
  } else {
    line.add(L" q quit  Arrows PgUp PgDn Home End move  s sort ^v  r re-run  Enter value  / search  ? help");
  }
  screen_.draw(y, line.fill());
}

void Browser::drawValue() {
  const int lines = screen_.lines();
  const int cols = screen_.cols();
  if (valueWidth_ != cols) layoutValue();
  std::string title = "Row " + Digits(value_->recno) + ", " + value_->column + ": ";
  if (value_->null)
    title += "NULL";
  else
    title += Digits(int64_t(value_->bytes.size())) + " bytes" + (hex_ ? ", hex" : "");
  drawTitle(0, title);
  const int room = lines - 2;
  for (int i = 0; i < room; ++i) {
    Line line(cols);
    const std::size_t at = valueTop_ + std::size_t(i);
    if (value_->null && i == 0)
      line.add(L"NULL", Screen::Dim());
    else if (!value_->null && value_->bytes.empty() && i == 0)
      line.add(L"(empty text)", Screen::Dim());
    else if (at < valueLines_.size())
      line.add(valueLines_[at].chars);
    screen_.draw(1 + i, line.fill());
  }
  Line help(cols);
  const std::size_t shownTo = std::min(valueLines_.size(), valueTop_ + std::size_t(room));
  help.add(ToDisplay(" Lines " + Digits(int64_t(std::min(valueTop_ + 1, valueLines_.size()))) + "-" +
                     Digits(int64_t(shownTo)) + " of " + Digits(int64_t(valueLines_.size())) +
                     "  |  Up Down PgUp PgDn Home End scroll  x hex/text  Enter Esc q back")
               .chars,
           Screen::Reverse());
  screen_.draw(lines - 1, help.fill(Screen::Reverse()));
}

void Browser::drawHelpScreen() {
  const int lines = screen_.lines();
  const int cols = screen_.cols();
  drawTitle(0, "Keys");
  const int count = int(sizeof kHelp / sizeof kHelp[0]);
  for (int y = 1; y < lines - 1; ++y) {
    Line line(cols);
    if (y - 1 < count) {
      const std::string_view text = kHelp[y - 1];
      line.add(ToDisplay(" " + std::string(text)).chars, text.empty() || text[0] == ' ' ? 0 : Screen::Bold());
    }
    screen_.draw(y, line.fill());
  }
  Line help(cols);
  help.add(L" Any key goes back to the rows.", Screen::Reverse());
  screen_.draw(lines - 1, help.fill(Screen::Reverse()));
}

std::string TrimStatement(std::string_view sql) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!sql.empty() && (blank(sql.back()) || sql.back() == ';')) sql.remove_suffix(1);
  while (!sql.empty() && blank(sql.front())) sql.remove_prefix(1);
  return std::string(sql);
}

}  // namespace

int RunBrowser(const Ref<AdoConnection>& connection, const std::string& sql, Cancel* cancel) {
  if (!connection) {
    std::cerr << "adosql: no connection to browse on\n";
    return 1;
  }
  // A final ";" would stand between the statement and the ORDER BY that sorting appends.
  const std::string statement = TrimStatement(sql);
  if (statement.empty()) {
    std::cerr << "adosql: --browse needs a statement that returns rows\n";
    return 2;
  }
  // Nothing runs when there is no terminal to show the result on.
  std::string why;
  if (!Screen::Usable(&why)) {
    std::cerr << "adosql: cannot browse: " << why << '\n';
    return 2;
  }
  UseUtf8Locale();
  const SignalGuard signals;
  const int32_t errorsBefore = BrowserModel::ErrorCount(*connection);
  Ref<AdoServer> server;
  {
    const StatementRun running(cancel, *connection, nullptr);
    server = host::New<AdoServer>(Usual(statement), Usual(connection), Usual(int32_t(3)));
  }
  const bool cancelled = cancel && cancel->TakeCancelled();
  if (pendingSignal != 0) {
    server->Close();
    return 128 + int(pendingSignal);
  }
  if (!server->Used()) {
    // A Ctrl-C that came after the statement had ended stopped nothing; one that stopped it is
    // said as the line mode says it, and the program ends as the line mode's batch does.
    if (cancelled) std::cerr << "Query aborted by Ctrl-C\n";
    // Errors are printed as the batch mode prints them; a statement that ran but returned no
    // rows (an UPDATE) recorded none.
    const Ref<AdoErrors> errors = connection->Errors();
    if (errors && errors->Count() > errorsBefore) {
      Session::PrintErrors(*errors, errorsBefore + 1);
    } else {
      const std::string own = BrowserModel::ErrorLine(server->RecordSet() ? server->RecordSet()->Error() : nullptr);
      std::cerr << "adosql: " << (own.empty() ? "the statement returned no rows to browse" : own) << '\n';
    }
    server->Close();
    return cancelled ? Session::kInterrupted : 1;
  }

  std::unique_ptr<Screen> screen = Screen::Open(&why);
  if (!screen) {
    server->Close();
    std::cerr << "adosql: cannot browse: " << why << '\n';
    return 2;
  }
  // A second Ctrl-C while a statement runs ends the program at once: the terminal goes back first.
  if (cancel) cancel->BeforeLeaving(&Screen::GiveBackNow);
  int status = 0;
  std::string failure;
  try {
    BrowserModel model(connection, server);
    status = Browser(model, *screen, *connection, cancel).run();
  } catch (const host::RuntimeError& e) {
    failure = BrowserModel::ErrorLine(e.error());
    status = 1;
  } catch (const std::exception& e) {
    failure = PrintableText(e.what());
    status = 1;
  }
  if (cancel) cancel->BeforeLeaving(nullptr);
  screen.reset();   // the terminal is the user's again before anything is written to it
  server->Close();  // already closed, unless the browser never got as far as its client
  if (!failure.empty()) std::cerr << "adosql: " << failure << '\n';
  return status;
}

}  // namespace adosql
