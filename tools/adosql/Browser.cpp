#include "tools/adosql/Browser.h"

#include <signal.h>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/AdoCollectionBase.h"
#include "server/AdoServer.h"
#include "tools/adosql/BrowserClient.h"
#include "tools/adosql/DisplayWidth.h"
#include "tools/adosql/Screen.h"
#include "tools/adosql/Session.h"
#include "values/AdoDateTime.h"

namespace adosql {
namespace {

using host::Ref;
using host::Usual;
using host::UsualType;

// No column is drawn wider than this, however long its values: the rest is cut with an ellipsis.
constexpr int kMaxColumnWidth = 40;
// How long a wait for a key lasts before the browser looks at the signals again.
constexpr int kKeyWaitMs = 500;
// Title, column captions, status and help lines around the rows.
constexpr int kChromeLines = 4;
constexpr int kMinLines = kChromeLines + 1;
constexpr int kMinCols = 20;
// A typed row number has at most this many digits (more than any row count can need).
constexpr std::size_t kMaxRowDigits = 10;

// ---------------------------------------------------------------------------------------------
// Signals: a hangup, a kill or Ctrl-C sent from elsewhere end the browser through its clean path
// (the client unregistered, the server closed, the terminal given back). Installed before curses
// starts, which then leaves these signals alone.

volatile std::sig_atomic_t pendingSignal = 0;

extern "C" void noteSignal(int signo) { pendingSignal = signo; }

class SignalGuard {
 public:
  SignalGuard() {
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the wait for a key ends at once
    for (std::size_t i = 0; i < kCount; ++i) {
      sigaction(kSignals[i], nullptr, &saved_[i]);
      // A signal the user's shell ignores for us (nohup) stays ignored.
      if (saved_[i].sa_handler != SIG_IGN) sigaction(kSignals[i], &action, nullptr);
    }
  }
  ~SignalGuard() {
    for (std::size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &saved_[i], nullptr);
  }
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

 private:
  static constexpr int kSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
  static constexpr std::size_t kCount = sizeof kSignals / sizeof kSignals[0];
  struct sigaction saved_[kCount] {};
};

// ---------------------------------------------------------------------------------------------
// Values and names.

// A field value as the browser shows it; *numeric tells that it is a number (drawn right-aligned).
std::string FormatValue(const Usual& value, bool* numeric) {
  switch (value.type()) {
    case UsualType::Nil:
      return {};
    case UsualType::String:
      return value.asString();
    case UsualType::Long:
    case UsualType::DWord:
    case UsualType::Int64:
    case UsualType::Float:
      *numeric = true;
      return host::AsString(value);
    case UsualType::Date:
      return host::DToC(value.asDate(), host::DateFormat::iso());
    case UsualType::Object:
      if (const auto* dateTime = dynamic_cast<const AdoDateTime*>(value.objectBorrowed()))
        return dateTime->AsSQLString();
      return host::AsString(value);
    default:
      return host::AsString(value);
  }
}

// A column name as an identifier in ORDER BY: in backticks, a backtick inside doubled, so that
// no name can end the identifier early.
std::string QuoteName(std::string_view name) {
  std::string quoted = "`";
  for (const char c : name) {
    quoted.push_back(c);
    if (c == '`') quoted.push_back('`');
  }
  quoted.push_back('`');
  return quoted;
}

std::string Digits(int64_t n) { return std::to_string(n); }

// The connection's errors recorded from position `from` (0-based) on; the recordset's own error
// when the connection recorded none.
int32_t ErrorCount(const AdoConnection& connection) {
  const Ref<AdoErrors> errors = connection.Errors();
  return errors ? errors->Count() : 0;
}

// An error's text on one line: the library writes the code and the server's text on two.
std::string DescriptionOf(const Ref<host::Object>& error) {
  if (!error) return {};
  std::string text = host::IVarGet(Usual(error), "DESCRIPTION").asString();
  std::string line;
  for (const char c : text) {
    if (c != '\r' && c != '\n')
      line.push_back(c);
    else if (!line.empty() && line.back() != ' ')
      line.push_back(' ');
  }
  return PrintableText(line);
}

std::vector<std::string> ErrorsSince(const AdoConnection& connection, int32_t from, const AdoServer* server) {
  std::vector<std::string> texts;
  if (const Ref<AdoErrors> errors = connection.Errors()) {
    const int32_t count = errors->Count();
    if (from > count) from = 0;  // the list was emptied meanwhile
    const int32_t base = AdoCollectionBase().asLong();
    for (int32_t i = from; i < count; ++i) {
      std::string text = DescriptionOf(errors->Item(Usual(i + base)));
      if (!text.empty()) texts.push_back(std::move(text));
    }
  }
  if (texts.empty() && server) {
    if (const Ref<AdoRecordSet> recordSet = server->RecordSet()) {
      std::string text = DescriptionOf(recordSet->Error());
      if (!text.empty()) texts.push_back(std::move(text));
    }
  }
  return texts;
}

std::string JoinErrors(const std::vector<std::string>& texts) {
  std::string joined;
  for (const std::string& t : texts) joined += (joined.empty() ? "" : "; ") + t;
  return joined;
}

// ---------------------------------------------------------------------------------------------

struct Column {
  std::string name;  // the full column name, as the server's captions give it
  DisplayText caption;
  bool numeric = false;  // type letter "N": captions and values right-aligned
  int width = 0;         // grows as wider values are seen, up to kMaxColumnWidth
};

struct Cell {
  DisplayText text;
  bool right = false;
};

struct PageRow {
  int32_t recno = 0;
  std::vector<Cell> cells;
};

// Keeps notifications from this browser's own reads of the page away from it: the server's
// position goes where the reads need it and comes back, and the clients hear nothing of it.
class Suspended {
 public:
  explicit Suspended(AdoServer& server) : server_(server) { server_.SuspendNotification(); }
  ~Suspended() { server_.ResetNotification(); }
  Suspended(const Suspended&) = delete;
  Suspended& operator=(const Suspended&) = delete;

 private:
  AdoServer& server_;
};

class Browser {
 public:
  Browser(Ref<AdoConnection> connection, Ref<AdoServer> server, Screen& screen)
      : connection_(std::move(connection)), server_(std::move(server)), screen_(screen) {}

  // Runs until the user quits; answers the exit status.
  int run();

 private:
  // Commands. Moves go only through the server's movers; what they did comes back as
  // notifications, which apply() turns into what is shown.
  bool handle(const Key& key);
  void move(int64_t delta);
  void goTo(std::string_view digits);
  void sort();
  void runAgain();
  void recover();
  // Follows what the server told since the last look.
  void apply();
  void keepVisible();
  void loadColumns();
  void readPage();
  void ensureColumnVisible(int available);

  // Drawing.
  void render();
  int pageSize() const { return std::max(1, screen_.lines() - kChromeLines); }
  int32_t recordCount() const { return server_->Used() ? server_->RecCount() : 0; }
  void drawTitle(int y);
  void drawHeader(int y, int numberWidth);
  void drawRow(int y, const PageRow& row, int numberWidth, int32_t current);
  void drawStatus(int y);
  void drawHelp(int y);
  std::wstring separator() const { return Utf8Locale() ? L" \u2502 " : L" | "; }

  Ref<AdoConnection> connection_;
  Ref<AdoServer> server_;
  Screen& screen_;
  std::string base_;  // the statement as the server holds it, without any ORDER BY of ours
  ServerEvents events_;

  std::vector<Column> columns_;
  std::size_t current_ = 0;     // the chosen column (0-based)
  std::size_t firstShown_ = 0;  // the first column on screen
  int32_t top_ = 1;             // the record number on the first row line
  std::vector<PageRow> page_;   // the rows on screen, read at pageTop_
  int32_t pageTop_ = 0;
  int pageLines_ = 0;
  bool pageStale_ = true;

  std::ptrdiff_t sortColumn_ = -1;  // the column the rows are sorted by, or -1
  bool sortDescending_ = false;
  std::string orderShown_;  // the ORDER BY expression the rows on screen are in
  std::string input_;       // digits of a row number being typed
  std::string message_;     // shown on the help line until the next key
};

int Browser::run() {
  base_ = server_->Source();
  const Ref<BrowserClient> client = host::New<BrowserClient>();
  client->Attach(&events_);
  // Whatever ends the loop, the client leaves the server's list (breaking the cycle) and the
  // server lets its result go.
  struct Registration {
    AdoServer& server;
    const Ref<BrowserClient>& client;
    ~Registration() {
      server.UnRegisterClient(Usual(client));
      client->Attach(nullptr);
      server.Close();
    }
  } registration{*server_, client};
  server_->RegisterClient(Usual(client));

  loadColumns();
  render();
  while (true) {
    if (pendingSignal != 0) return 128 + int(pendingSignal);
    const Key key = screen_.read(kKeyWaitMs);
    if (key.kind == Key::None) continue;
    if (key.kind == Key::Closed) return 1;
    const bool redraw = key.kind == Key::Resize || key.kind == Key::Redraw;
    if (!redraw) message_.clear();
    if (!handle(key)) return 0;
    apply();
    render();
  }
}

// Answers false to quit.
bool Browser::handle(const Key& key) {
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
        goTo(digits);
        return true;
      }
      case Key::Escape:
        input_.clear();
        return true;
      case Key::Resize:
      case Key::Redraw:
        break;
      default:  // any other key drops the number and does what it does
        input_.clear();
        break;
    }
  }
  switch (key.kind) {
    case Key::Up:
      move(-1);
      break;
    case Key::Down:
      move(1);
      break;
    case Key::PageUp:
      move(-pageSize());
      break;
    case Key::PageDown:
      move(pageSize());
      break;
    case Key::Home:
      server_->GoTop();
      break;
    case Key::End:
      server_->GoBottom();
      break;
    case Key::Left:
      if (current_ > 0) --current_;
      break;
    case Key::Right:
      if (current_ + 1 < columns_.size()) ++current_;
      break;
    case Key::Char:
      // The same keys on a Russian layout (ы, к, й) do the same.
      switch (key.ch) {
        case L's':
        case L'S':
        case L'\u044B':
        case L'\u042B':
          sort();
          break;
        case L'r':
        case L'R':
        case L'\u043A':
        case L'\u041A':
          runAgain();
          break;
        case L'q':
        case L'Q':
        case L'\u0439':
        case L'\u0419':
          return false;
        default:
          break;
      }
      break;
    case Key::Escape:
    case Key::Interrupt:
      return false;
    case Key::Redraw:
    case Key::Resize:
      // Curses has taken the new size already; the page is read again for the new height.
      screen_.repaintAll();
      pageStale_ = true;
      break;
    default:
      break;
  }
  return true;
}

// A step within the rows: never past the first or the last, so the server never stands on the
// empty row after the end.
void Browser::move(int64_t delta) {
  const int32_t count = recordCount();
  if (count == 0) return;
  const int64_t recno = server_->RecNo();
  const int64_t target = std::clamp<int64_t>(recno + delta, 1, count);
  if (target != recno) server_->Skip(Usual(int32_t(target - recno)));
}

void Browser::goTo(std::string_view digits) {
  const int32_t count = recordCount();
  int64_t row = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), row);
  if (count == 0) {
    message_ = "There are no rows to go to.";
  } else if (ec != std::errc() || end != digits.data() + digits.size() || row < 1 || row > count) {
    message_ = "There is no row " + std::string(digits) + ": the rows are 1 to " + Digits(count) + ".";
  } else {
    server_->GoTo(Usual(int32_t(row)));
  }
}

void Browser::sort() {
  if (!server_->Used() || columns_.empty()) {
    message_ = "There is no result to sort; r runs the statement again.";
    return;
  }
  const Column& column = columns_[current_];
  const bool descending = sortColumn_ == std::ptrdiff_t(current_) && !sortDescending_;
  // Two columns of one name (the ids of a join) make the name ambiguous to the server; the
  // column's position then says which one is meant.
  const bool shared = std::count_if(columns_.begin(), columns_.end(),
                                    [&](const Column& c) { return c.name == column.name; }) > 1;
  const std::string key = shared ? std::to_string(current_ + 1) : QuoteName(column.name);
  const std::string order = key + (descending ? " DESC" : "");
  const int32_t errorsBefore = ErrorCount(*connection_);
  // The server answers at once, running nothing, when asked for the order it holds; after a
  // re-run its rows are in the statement's order while it still holds the old one.
  if (order == server_->CurrentOrder() && order != orderShown_) server_->OrderBy(Usual(""));
  if (server_->OrderBy(Usual(order)) && server_->Used()) {
    sortColumn_ = std::ptrdiff_t(current_);
    sortDescending_ = descending;
    orderShown_ = order;
    return;
  }
  message_ = "Cannot sort by " + PrintableText(column.name) + ": " +
             JoinErrors(ErrorsSince(*connection_, errorsBefore, server_.get()));
  recover();
}

void Browser::runAgain() {
  const int32_t errorsBefore = ErrorCount(*connection_);
  // A server whose result is gone (a failed re-run or sort) opens with its statement again.
  if (server_->Used())
    server_->Requery();
  else
    server_->Source(Usual(base_));
  sortColumn_ = -1;
  orderShown_.clear();
  if (server_->Used()) {
    message_ = "Ran the statement again: " + Digits(server_->RecCount()) + " rows.";
  } else {
    message_ = "The statement failed: " + JoinErrors(ErrorsSince(*connection_, errorsBefore, server_.get()));
  }
}

// After a failed sort the server has no result: it gets its statement back, unsorted.
void Browser::recover() {
  sortColumn_ = -1;
  orderShown_.clear();
  if (!server_->Used()) server_->Source(Usual(base_));
}

void Browser::apply() {
  const ServerEvents seen = events_;
  events_ = {};
  if (!seen.any()) return;
  if (seen.reset) {
    loadColumns();
    top_ = 1;
    pageStale_ = true;
  }
  if (seen.top) top_ = 1;
  if (seen.bottom) top_ = recordCount() - pageSize() + 1;
  keepVisible();
}

// The first row line follows the server's record number, so that the current row is on screen,
// and shows a full page whenever there are rows enough.
void Browser::keepVisible() {
  const int32_t count = recordCount();
  const int page = pageSize();
  const int32_t recno = server_->Used() ? server_->RecNo() : 1;
  if (recno < top_) top_ = recno;
  if (recno >= top_ + page) top_ = recno - page + 1;
  top_ = std::max(1, std::min(top_, count - page + 1));
}

void Browser::loadColumns() {
  const int32_t count = server_->Fcount();
  std::vector<Column> columns(std::size_t(std::max(0, count)));
  for (int32_t i = 0; i < count; ++i) {
    Column& c = columns[std::size_t(i)];
    const Usual caption = server_->FieldInfo(Usual(int32_t(5)), Usual(i + 1));
    c.name = caption.isString() ? caption.asString() : host::AsString(caption);
    c.caption = ToDisplay(c.name);
    const Usual type = server_->FieldInfo(Usual(int32_t(2)), Usual(i + 1));
    c.numeric = type.isString() && type.asStringView() == "N";
    // Room for the caption and its sort mark.
    c.width = std::min(kMaxColumnWidth, c.caption.width + 2);
    // The same column as before keeps the width it had grown to.
    if (std::size_t(i) < columns_.size() && columns_[std::size_t(i)].name == c.name)
      c.width = std::max(c.width, columns_[std::size_t(i)].width);
  }
  columns_ = std::move(columns);
  if (current_ >= columns_.size()) current_ = columns_.empty() ? 0 : columns_.size() - 1;
  pageStale_ = true;
}

// Reads the rows on screen through the server: to the first of them, one step at a time to the
// last, back to where the server stood. The cost is the page's, whatever the size of the result.
void Browser::readPage() {
  page_.clear();
  pageTop_ = top_;
  pageLines_ = pageSize();
  pageStale_ = false;
  const int32_t count = recordCount();
  if (count == 0 || columns_.empty()) return;
  const int32_t last = int32_t(std::min<int64_t>(int64_t(top_) + pageLines_ - 1, count));
  Suspended quiet(*server_);
  const int32_t saved = server_->RecNo();
  for (int32_t recno = top_; recno <= last; ++recno) {
    if (recno == top_)
      server_->GoTo(Usual(recno));
    else
      server_->Skip(Usual(int32_t(1)));
    PageRow row;
    row.recno = recno;
    row.cells.reserve(columns_.size());
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      bool numeric = false;
      const std::string text = FormatValue(server_->FIELDGET(Usual(int32_t(i + 1))), &numeric);
      Cell cell{ToDisplay(text, kMaxColumnWidth), numeric || columns_[i].numeric};
      columns_[i].width = std::max(columns_[i].width, std::min(kMaxColumnWidth, cell.text.width));
      row.cells.push_back(std::move(cell));
    }
    page_.push_back(std::move(row));
  }
  if (server_->RecNo() != saved) server_->GoTo(Usual(saved));
}

// Scrolls the columns sideways so that the chosen one is on screen whole (or as much of it as
// the screen can hold).
void Browser::ensureColumnVisible(int available) {
  if (current_ < firstShown_) firstShown_ = current_;
  const auto span = [&](std::size_t from) {
    int width = 0;
    for (std::size_t i = from; i <= current_; ++i) width += columns_[i].width + 3;
    return width;
  };
  while (firstShown_ < current_ && span(firstShown_) > available) ++firstShown_;
}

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
  keepVisible();
  if (server_->Used() && (pageStale_ || pageTop_ != top_ || pageLines_ != pageSize())) readPage();
  if (!server_->Used()) page_.clear();

  const int32_t count = recordCount();
  const int numberWidth = int(Digits(std::max(count, int32_t(1))).size());
  if (!columns_.empty()) ensureColumnVisible(cols - numberWidth - 3);

  drawTitle(0);
  drawHeader(1, numberWidth);
  const int32_t current = server_->Used() ? server_->RecNo() : 0;
  const int page = pageSize();
  for (int i = 0; i < page; ++i) {
    const int y = 2 + i;
    if (std::size_t(i) < page_.size()) {
      drawRow(y, page_[std::size_t(i)], numberWidth, current);
      continue;
    }
    Line line(cols);
    if (i == 0 && !server_->Used())
      line.add(L"  No result. r runs the statement again, q quits.", Screen::Dim());
    else if (i == 0 && count == 0)
      line.add(L"  (no rows)", Screen::Dim());
    screen_.draw(y, line.fill());
  }
  drawStatus(lines - 2);
  drawHelp(lines - 1);
  screen_.refresh();
}

void Browser::drawTitle(int y) {
  Line line(screen_.cols());
  line.add(L" adosql ", Screen::Reverse() | Screen::Bold());
  line.add(L" ", Screen::Reverse());
  line.add(ToDisplay(base_, screen_.cols()).chars, Screen::Reverse());
  screen_.draw(y, line.fill(Screen::Reverse()));
}

void Browser::drawHeader(int y, int numberWidth) {
  Line line(screen_.cols());
  const int base = Screen::Bold() | Screen::Underline();
  line.add(Fit(ToDisplay("#"), numberWidth, true), base);
  for (std::size_t i = firstShown_; i < columns_.size() && line.left() > 0; ++i) {
    const Column& c = columns_[i];
    line.add(separator(), base);
    DisplayText caption = c.caption;
    if (std::ptrdiff_t(i) == sortColumn_) {
      const bool utf8 = Utf8Locale();
      caption.chars += sortDescending_ ? (utf8 ? L" \u25BC" : L" v") : (utf8 ? L" \u25B2" : L" ^");
      caption.width += 2;
    }
    line.add(Fit(caption, std::min(c.width, line.left()), c.numeric),
             i == current_ ? Screen::Reverse() | Screen::Bold() : base);
  }
  screen_.draw(y, line.fill(base));
}

void Browser::drawRow(int y, const PageRow& row, int numberWidth, int32_t current) {
  Line line(screen_.cols());
  const bool isCurrent = row.recno == current;
  const int rowAttr = isCurrent ? Screen::Reverse() : 0;
  line.add(Fit(ToDisplay(Digits(row.recno)), numberWidth, true), rowAttr | Screen::Dim());
  for (std::size_t i = firstShown_; i < columns_.size() && line.left() > 0; ++i) {
    line.add(separator(), rowAttr);
    const Cell& cell = row.cells[i];
    // A column cut by the screen's edge shows the ellipsis too, so that no value looks whole
    // when it is not.
    line.add(Fit(cell.text, std::min(columns_[i].width, line.left()), cell.right),
             rowAttr | (i == current_ ? Screen::Bold() : 0));
  }
  screen_.draw(y, line.fill(rowAttr));
}

void Browser::drawStatus(int y) {
  std::string text;
  if (!server_->Used()) {
    text = " No result";
  } else if (server_->RecCount() == 0) {
    text = " No rows";
  } else {
    text = " Row " + Digits(server_->RecNo()) + " of " + Digits(server_->RecCount());
  }
  if (!columns_.empty()) {
    text += " | Column " + Digits(int64_t(current_) + 1) + " of " + Digits(int64_t(columns_.size())) + ": " +
            columns_[current_].name;
  }
  if (sortColumn_ >= 0) {
    text += " | Sorted by " + columns_[std::size_t(sortColumn_)].name +
            (sortDescending_ ? ", descending" : ", ascending");
  }
  Line line(screen_.cols());
  line.add(ToDisplay(text).chars, Screen::Reverse());
  if (!input_.empty())
    line.add(ToDisplay(" | Go to row: " + input_ + "_").chars, Screen::Reverse() | Screen::Bold());
  screen_.draw(y, line.fill(Screen::Reverse()));
}

void Browser::drawHelp(int y) {
  Line line(screen_.cols());
  if (!message_.empty()) {
    line.add(ToDisplay(" " + message_).chars, Screen::Bold());
  } else if (Utf8Locale()) {
    // Quitting first: a narrow terminal cuts the end of the line.
    line.add(
        L" q quit  \u2191\u2193 PgUp PgDn Home End move  \u2190\u2192 column  s sort \u25B2\u25BC  r re-run  "
        L"123 Enter go to row");
  } else {
    line.add(L" q quit  Arrows PgUp PgDn Home End move  s sort ^v  r re-run  123 Enter go to row");
  }
  screen_.draw(y, line.fill());
}

std::string TrimStatement(std::string_view sql) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!sql.empty() && (blank(sql.back()) || sql.back() == ';')) sql.remove_suffix(1);
  while (!sql.empty() && blank(sql.front())) sql.remove_prefix(1);
  return std::string(sql);
}

int Browse(const Ref<AdoConnection>& connection, const std::string& sql) {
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
  ::UseUtf8Locale();
  const int32_t errorsBefore = ErrorCount(*connection);
  const Ref<AdoServer> server = host::New<AdoServer>(Usual(statement), Usual(connection), Usual(int32_t(3)));
  if (!server->Used()) {
    // Errors are printed as the batch mode prints them; a statement that ran but returned no
    // rows (an UPDATE) recorded none.
    const Ref<AdoErrors> errors = connection->Errors();
    if (errors && errors->Count() > errorsBefore) {
      Session::PrintErrors(*errors, errorsBefore + 1);
    } else {
      const std::string own = DescriptionOf(server->RecordSet() ? server->RecordSet()->Error() : nullptr);
      std::cerr << "adosql: " << (own.empty() ? "the statement returned no rows to browse" : own) << '\n';
    }
    server->Close();
    return 1;
  }

  const SignalGuard signals;
  std::unique_ptr<Screen> screen = Screen::Open(&why);
  if (!screen) {
    server->Close();
    std::cerr << "adosql: cannot browse: " << why << '\n';
    return 2;
  }
  int status = 0;
  std::string failure;
  try {
    status = Browser(connection, server, *screen).run();
  } catch (const host::RuntimeError& e) {
    failure = DescriptionOf(e.error());
    status = 1;
  } catch (const std::exception& e) {
    failure = PrintableText(e.what());
    status = 1;
  }
  screen.reset();   // the terminal is the user's again before anything is written to it
  server->Close();  // already closed, unless the browser never got as far as its client
  if (!failure.empty()) std::cerr << "adosql: " << failure << '\n';
  return status;
}

}  // namespace
}  // namespace adosql

int RunBrowser(const host::Ref<AdoConnection>& connection, const std::string& sql) {
  return adosql::Browse(connection, sql);
}
