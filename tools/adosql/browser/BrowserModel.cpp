#include "tools/adosql/browser/BrowserModel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "connection/sqltext/Tokenizer.h"
#include "core/AdoCollectionBase.h"
#include "recordset/TypeLetter.h"
#include "tools/adosql/output/CsvField.h"
#include "tools/adosql/terminal/Characters.h"
#include "tools/adosql/terminal/DisplayText.h"
#include "tools/adosql/terminal/DisplayWidth.h"

namespace adosql {

using host::Ref;
using host::Usual;

namespace {

// Keeps the clients (this model's among them) from hearing of the model's own walks over the
// rows: the server's position goes where a read needs it and comes back.
class Suspended {
 public:
  explicit Suspended(AdoServer& server) : server_(server) { server_.SuspendNotification(); }
  ~Suspended() { server_.ResetNotification(); }
  Suspended(const Suspended&) = delete;
  Suspended& operator=(const Suspended&) = delete;

 private:
  AdoServer& server_;
};

constexpr int32_t kBitType = 16;  // MySQL's type number of BIT

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool StartsWithFolded(std::string_view text, std::string_view prefix) {
  if (prefix.size() > text.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (Lower(text[i]) != Lower(prefix[i])) return false;
  return true;
}

// The connection's errors recorded from position `from` (0-based) on, joined; the recordset's
// own error when the connection recorded none.
std::string ErrorsSince(const AdoConnection& connection, int32_t from, const AdoServer& server) {
  std::string joined;
  const auto add = [&](std::string text) {
    if (!text.empty()) joined += (joined.empty() ? "" : "; ") + text;
  };
  if (const Ref<AdoErrors> errors = connection.Errors()) {
    const int32_t count = errors->Count();
    if (from > count) from = 0;  // the list was emptied meanwhile
    const int32_t base = AdoCollectionBase().asLong();
    for (int32_t i = from; i < count; ++i) add(BrowserModel::ErrorLine(errors->Item(Usual(i + base))));
  }
  if (joined.empty())
    if (const Ref<AdoRecordSet> recordSet = server.RecordSet()) add(BrowserModel::ErrorLine(recordSet->Error()));
  return joined.empty() ? "the server gave no reason" : joined;
}

// The head of a value a column of the width can show: whole characters, a few beyond the width
// so that the view knows to mark the cut.
std::string_view HeadOf(std::string_view value, int width) {
  const std::size_t limit = std::size_t(width) * 4 + 8;
  if (value.size() <= limit) return value;
  std::size_t end = limit;
  // Back to the start of a character, so that no cut character shows as an invalid one.
  while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80 && limit - end < 4) --end;
  return value.substr(0, end);
}

// A new file for the export: created here, never an existing one, never through a link.
int CreateExclusive(const std::string& path, std::string* why) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd >= 0) return fd;
  const int error = errno;
  if (error == EEXIST)
    *why = "it exists already (a file, a link or a folder); choose a new name";
  else
    *why = std::strerror(error);
  return -1;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(std::size_t(n));
  }
  return true;
}

// The number a BIT value's bytes stand for, most significant first, as the line mode shows it
// (ResultValues); a BIT has 8 bytes at most.
std::string BitsNumber(std::string_view bytes) {
  uint64_t v = 0;
  for (const char b : bytes) v = (v << 8) | static_cast<unsigned char>(b);
  return std::to_string(v);
}

std::string ExpandHome(std::string_view name) {
  if (name.size() >= 2 && name[0] == '~' && name[1] == '/') {
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + std::string(name.substr(1));
  }
  return std::string(name);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

BrowserModel::BrowserModel(Ref<AdoConnection> connection, Ref<AdoServer> server)
    : connection_(std::move(connection)), server_(std::move(server)), client_(host::New<BrowserClient>()) {
  base_ = server_->Source();
  client_->Attach(&events_);
  server_->RegisterClient(Usual(client_));
  loadColumns();
}

BrowserModel::~BrowserModel() {
  // The client leaves the server's list (breaking the cycle) and the server lets its result go.
  server_->UnRegisterClient(Usual(client_));
  client_->Attach(nullptr);
  server_->Close();
}

bool BrowserModel::hasResult() const { return server_->Used(); }
int32_t BrowserModel::rowCount() const { return server_->Used() ? server_->RecCount() : 0; }
int32_t BrowserModel::row() const {
  return server_->Used() && rowCount() > 0 ? order_.Position(server_->RecNo()) : 0;
}

void BrowserModel::goToPosition(int32_t position) { server_->GoTo(Usual(order_.RecNo(position))); }

std::optional<std::string_view> BrowserModel::valueOf(std::size_t column, std::string& scratch) {
  const std::optional<std::string_view> text = server_->FieldText(Usual(int32_t(column + 1)));
  if (!text || !columns_[column].bits || text->size() > 8) return text;
  scratch = BitsNumber(*text);
  return scratch;
}

void BrowserModel::setPageSize(int rows) {
  rows = std::max(1, rows);
  if (rows != pageSize_) pageStale_ = true;
  pageSize_ = rows;
  keepVisible();
}

const std::vector<BrowserModel::Row>& BrowserModel::page() {
  sync();
  keepVisible();
  if (!server_->Used()) {
    page_.clear();
  } else if (pageStale_ || page_.empty() || page_.front().recno != top_) {
    readPage();
  }
  return page_;
}

void BrowserModel::sync() {
  const ServerEvents seen = events_;
  events_ = {};
  if (!seen.any()) return;
  if (seen.reset) {
    // Another result: the rows held are not those sorted.
    order_.Clear();
    dropSort();
    loadColumns();
    top_ = 1;
    pageStale_ = true;
  }
  if (seen.top) top_ = 1;
  if (seen.bottom) top_ = rowCount() - pageSize_ + 1;
  keepVisible();
}

// The first row line follows the server's record number, so that the current row is on the
// page, and the page is full whenever there are rows enough.
void BrowserModel::keepVisible() {
  const int32_t count = rowCount();
  const int32_t recno = count > 0 ? row() : 1;
  if (recno < top_) top_ = recno;
  if (recno >= top_ + pageSize_) top_ = recno - pageSize_ + 1;
  top_ = std::max(1, std::min(top_, count - pageSize_ + 1));
}

// The server's field table as columns, named as the recordset's fields were sent (the field
// table's names and captions are upper case). A column of the same name as before keeps its
// width and the current column stays the one of its name; a new one is sized from the next page
// read.
void BrowserModel::loadColumns() {
  // Without a result the columns last seen stay, so that the user still sees where they were.
  if (!server_->Used()) return;
  const Ref<AdoRecordSet> recordSet = server_->RecordSet();
  const std::string currentName = current_ < columns_.size() ? columns_[current_].name : std::string();
  const int32_t count = server_->Fcount();
  std::vector<Column> columns(std::size_t(std::max(0, count)));
  std::size_t current = std::min(current_, columns.empty() ? 0 : columns.size() - 1);
  for (int32_t i = 0; i < count; ++i) {
    Column& c = columns[std::size_t(i)];
    const int32_t mysqlType = recordSet ? recordSet->ColumnType(i + 1) : -1;
    if (recordSet) {
      c.name.assign(recordSet->ColumnName(i + 1));
    } else {
      const Usual caption = server_->FieldInfo(Usual(AdoServer::kFieldInfoCaption), Usual(i + 1));
      c.name = caption.isString() ? caption.asString() : host::AsString(caption);
    }
    c.bits = mysqlType == kBitType;
    c.binary = recordSet && recordSet->ColumnBinary(i + 1);
    c.kind = RowOrder::KindOf(mysqlType);
    const Usual type = server_->FieldInfo(Usual(AdoServer::kFieldInfoType), Usual(i + 1));
    c.numeric = (type.isString() && TypeLetterOf(type.asStringView()) == TypeLetter::Number) ||
                c.kind == RowOrder::Kind::Exact || c.kind == RowOrder::Kind::Real;
    const Usual length = server_->FieldInfo(Usual(AdoServer::kFieldInfoLength), Usual(i + 1));
    c.fieldLength = length.isNumeric() ? int(std::clamp<int64_t>(length.asInt64(), 0, 1 << 20)) : 0;
    for (const Column& old : columns_) {
      if (old.name == c.name && old.sized) {
        c.width = old.width;
        c.sized = true;
        break;
      }
    }
    if (!currentName.empty() && c.name == currentName) current = std::size_t(i);
  }
  columns_ = std::move(columns);
  current_ = current;
  pageStale_ = true;
}

// Reads the page through the server: to its first row, a step at a time to its last, back to
// where the server stood. The cost is the page's, whatever the size of the result; only the
// heads of the values are copied.
void BrowserModel::readPage() {
  page_.clear();
  pageStale_ = false;
  const int32_t count = rowCount();
  if (columns_.empty()) return;
  if (count > 0) {
    const int32_t last = int32_t(std::min<int64_t>(int64_t(top_) + pageSize_ - 1, count));
    Suspended quiet(*server_);
    const int32_t saved = server_->RecNo();
    std::string scratch;
    for (int32_t position = top_; position <= last; ++position) {
      goToPosition(position);
      Row row;
      row.recno = position;
      row.cells.reserve(columns_.size());
      for (std::size_t i = 0; i < columns_.size(); ++i) {
        Cell cell;
        const std::optional<std::string_view> text = valueOf(i, scratch);
        cell.null = !text && server_->IsNull(Usual(int32_t(i + 1)));
        if (text) {
          const int room = columns_[i].sized ? columns_[i].width : kMaxWidth;
          const std::string_view head = HeadOf(*text, room);
          cell.head.assign(head);
          cell.cut = head.size() < text->size();
        }
        row.cells.push_back(std::move(cell));
      }
      page_.push_back(std::move(row));
    }
    if (server_->RecNo() != saved) server_->GoTo(Usual(saved));
  }

  // The first page a column is on fixes its width: room for the caption and its sort mark, the
  // widest value there, and for numbers their declared length, so that later pages fit too. A
  // result without rows still shows its captions, and fixes nothing.
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    Column& c = columns_[i];
    if (c.sized) continue;
    // Measured as the view draws it (a control character takes a column there).
    int width = ToDisplay(c.name, kMaxAutoWidth).width + 2;
    for (const Row& row : page_) {
      const Cell& cell = row.cells[i];
      const int w = cell.null ? 4 : ToDisplay(cell.head, kMaxAutoWidth).width + (cell.cut ? 1 : 0);
      width = std::max(width, w);
    }
    if (c.numeric && c.fieldLength > 0) width = std::max(width, std::min(c.fieldLength, 21));
    c.width = std::clamp(width, 1, kMaxAutoWidth);
    c.sized = !page_.empty();
  }
}

// ---------------------------------------------------------------------------------------------
// Moves.

void BrowserModel::move(int64_t delta) {
  const int32_t count = rowCount();
  if (count == 0) return;
  const int64_t position = row();
  const int64_t target = std::clamp<int64_t>(position + delta, 1, count);
  if (target == position) {
    // nothing to do
  } else if (order_.Sorted()) {
    goToPosition(int32_t(target));
  } else {
    server_->Skip(Usual(int32_t(target - position)));
  }
  sync();
}

void BrowserModel::goTop() {
  if (rowCount() > 0) {
    if (order_.Sorted())
      goToPosition(1);
    else
      server_->GoTop();
  }
  top_ = 1;
  sync();
}

void BrowserModel::goBottom() {
  const int32_t count = rowCount();
  if (count > 0) {
    if (order_.Sorted())
      goToPosition(count);
    else
      server_->GoBottom();
  }
  sync();
}

void BrowserModel::goToRow(std::string_view digits) {
  const int32_t count = rowCount();
  int64_t target = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), target);
  if (count == 0) {
    message_ = "There are no rows to go to.";
  } else if (ec != std::errc() || end != digits.data() + digits.size() || target < 1 || target > count) {
    message_ = "There is no row " + std::string(digits) + ": the rows are 1 to " + std::to_string(count) + ".";
  } else {
    goToPosition(int32_t(target));
  }
  sync();
}

void BrowserModel::left() {
  if (current_ > 0) --current_;
}

void BrowserModel::right() {
  if (current_ + 1 < columns_.size()) ++current_;
}

bool BrowserModel::jumpToColumn(std::string_view prefix) {
  const std::size_t n = columns_.size();
  if (prefix.empty() || n == 0) return false;
  for (std::size_t step = 1; step <= n; ++step) {
    const std::size_t i = (current_ + step) % n;
    if (StartsWithFolded(columns_[i].name, prefix)) {
      current_ = i;
      return true;
    }
  }
  message_ = "No column begins with " + PrintableText(prefix) + ".";
  return false;
}

void BrowserModel::widen(int by) {
  if (columns_.empty()) return;
  Column& c = columns_[current_];
  c.width = std::clamp(c.width + by, 1, kMaxWidth);
  c.sized = true;
  pageStale_ = true;  // the heads read were cut for the old width
}

// ---------------------------------------------------------------------------------------------
// Sorting and running again.

void BrowserModel::dropSort() {
  order_.Clear();
  sortColumn_ = -1;
  sortDescending_ = false;
  sortName_.clear();
}

bool BrowserModel::sortsAsBytes(std::size_t column) const {
  return column < columns_.size() && columns_[column].kind == RowOrder::Kind::Bytes;
}

// The rows held are read through the server, each value as shown; the server comes back to the
// row it stood on, unheard by its clients, and then goes to the first row of the new order.
bool BrowserModel::applySort(std::size_t column, bool descending, const Progress& progress) {
  const int32_t count = rowCount();
  RowOrder order;
  bool done;
  {
    Suspended quiet(*server_);
    const int32_t saved = server_->RecNo();
    std::string scratch;
    const auto read = [&](int32_t recno) {
      if (server_->RecNo() != recno) server_->GoTo(Usual(recno));
      return valueOf(column, scratch);
    };
    done = order.Sort(count, columns_[column].kind, descending, read, progress, kProgressRows);
    if (count > 0 && server_->RecNo() != saved) server_->GoTo(Usual(saved));
  }
  if (!done) return false;
  order_ = std::move(order);
  sortColumn_ = std::ptrdiff_t(column);
  sortDescending_ = descending;
  sortName_ = columns_[column].name;
  pageStale_ = true;
  top_ = 1;
  if (count > 0) goToPosition(1);
  sync();
  return true;
}

BrowserModel::Outcome BrowserModel::sort(const Progress& progress) {
  if (!server_->Used() || columns_.empty()) {
    message_ = "There is no result to sort; r runs the statement again.";
    return Outcome::Failed;
  }
  const bool descending = sortColumn_ == std::ptrdiff_t(current_) && !sortDescending_;
  if (!applySort(current_, descending, progress)) {
    message_ = "Sort stopped; the rows are in the order they were.";
    return Outcome::Stopped;
  }
  return Outcome::Done;
}

bool BrowserModel::mayRunAgain() const { return IsQuery(base_) || !server_->Used(); }

void BrowserModel::runAgain(const Progress& progress) {
  if (!mayRunAgain()) {
    message_ = "Only a query is run again: this statement may change data.";
    return;
  }
  const int32_t keepRow = row();
  const std::string sortName = sortName_;
  const bool sortDescending = sortDescending_;
  const int32_t errorsBefore = BrowserModel::ErrorCount(*connection_);
  // The statement anew, which builds the field table anew (the columns may have changed); the
  // reset it tells drops the order of the rows it replaced.
  {
    struct Announced {
      const StatementHook& hook;
      explicit Announced(const StatementHook& h) : hook(h) {
        if (hook) hook(true);
      }
      ~Announced() {
        if (hook) hook(false);
      }
    } announced(statementHook_);
    server_->Source(Usual(base_));
  }
  sync();
  dropSort();
  if (!server_->Used()) {
    message_ = "The statement failed: " + ErrorsSince(*connection_, errorsBefore, *server_);
    // Kept for the run that works: it sorts by the same column again.
    sortName_ = sortName;
    sortDescending_ = sortDescending;
    return;
  }
  if (!sortName.empty()) {
    const auto it =
        std::find_if(columns_.begin(), columns_.end(), [&](const Column& c) { return c.name == sortName; });
    if (it == columns_.end()) {
      message_ =
          "The sorted column " + PrintableText(sortName) + " is gone; the rows are in the statement's order.";
    } else if (!applySort(std::size_t(it - columns_.begin()), sortDescending, progress)) {
      message_ = "Sort stopped; the rows are in the statement's order.";
    }
  }
  const int32_t count = rowCount();
  if (keepRow > 1 && count > 0) goToPosition(std::min(keepRow, count));
  sync();
  if (message_.empty()) message_ = "Ran the statement again: " + std::to_string(count) + " rows.";
}

// ---------------------------------------------------------------------------------------------
// The current value, search and export.

std::optional<BrowserModel::Value> BrowserModel::currentValue() {
  if (rowCount() == 0 || columns_.empty() || server_->EoF()) return std::nullopt;
  Value value;
  value.column = columns_[current_].name;
  value.recno = row();
  std::string scratch;
  if (const std::optional<std::string_view> text = valueOf(current_, scratch))
    value.bytes.assign(*text);
  else
    value.null = server_->IsNull(Usual(int32_t(current_ + 1)));
  return value;
}

BrowserModel::Outcome BrowserModel::walk(bool forward, const Progress& progress, const std::function<bool()>& found) {
  const int32_t count = rowCount();
  if (count == 0) return Outcome::NotFound;
  const int32_t start = row();
  const int32_t startRecno = server_->RecNo();
  int32_t hit = 0;
  Outcome outcome = Outcome::NotFound;
  {
    Suspended quiet(*server_);
    int32_t position = start;
    for (int32_t done = 1; done <= count; ++done) {
      position = forward ? (position == count ? 1 : position + 1) : (position == 1 ? count : position - 1);
      goToPosition(position);
      if (found()) {
        hit = position;
        outcome = Outcome::Done;
        break;
      }
      if (done % kProgressRows == 0 && progress && !progress(done, count)) {
        outcome = Outcome::Stopped;
        break;
      }
    }
    if (server_->RecNo() != startRecno) server_->GoTo(Usual(startRecno));
  }
  // The move to the row found is one the clients hear of.
  if (hit != 0 && hit != start) goToPosition(hit);
  sync();
  return outcome;
}

BrowserModel::Outcome BrowserModel::search(std::string_view text, bool forward, const Progress& progress) {
  lastSearch_.assign(text);
  return searchAgain(forward, progress);
}

BrowserModel::Outcome BrowserModel::searchAgain(bool forward, const Progress& progress) {
  if (lastSearch_.empty()) {
    message_ = "Nothing to search for yet: / asks for the text.";
    return Outcome::Failed;
  }
  if (rowCount() == 0 || columns_.empty()) {
    message_ = "There are no rows to search.";
    return Outcome::NotFound;
  }
  const std::string& wanted = lastSearch_;
  const bool folded = std::none_of(wanted.begin(), wanted.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  std::string scratch;
  const auto matches = [&]() {
    const std::optional<std::string_view> text = valueOf(current_, scratch);
    if (!text) return false;
    if (!folded) return text->find(wanted) != std::string_view::npos;
    const auto at = std::search(text->begin(), text->end(), wanted.begin(), wanted.end(),
                                [](char a, char b) { return Lower(a) == Lower(b); });
    return at != text->end();
  };
  const int32_t before = row();
  const Outcome outcome = walk(forward, progress, matches);
  const std::string what = "\"" + PrintableText(wanted) + "\" in " + PrintableText(columns_[current_].name);
  switch (outcome) {
    case Outcome::Done: {
      const int32_t now = row();
      const bool wrapped = forward ? now <= before : now >= before;
      message_ = "Found " + what + " in row " + std::to_string(now) +
                 (wrapped ? (forward ? " (from the top again)." : " (from the bottom again).") : ".");
      break;
    }
    case Outcome::NotFound:
      message_ = "Not found: " + what + ".";
      break;
    case Outcome::Stopped:
      message_ = "Search stopped; still on row " + std::to_string(row()) + ".";
      break;
    case Outcome::Failed:
      break;
  }
  return outcome;
}

BrowserModel::Outcome BrowserModel::exportCsv(std::string_view fileName, const Progress& progress) {
  if (!server_->Used() || columns_.empty()) {
    message_ = "There is no result to export.";
    return Outcome::Failed;
  }
  const std::string path = ExpandHome(fileName);
  if (path.empty()) {
    message_ = "No file name: nothing exported.";
    return Outcome::Failed;
  }
  std::string why;
  const int fd = CreateExclusive(path, &why);
  if (fd < 0) {
    message_ = "Cannot export to " + PrintableText(path) + ": " + why + ".";
    return Outcome::Failed;
  }
  bool ok = true;
  bool stopped = false;
  std::string buffer;
  const auto flush = [&](bool always) {
    if (ok && (always || buffer.size() >= (1u << 16))) {
      ok = WriteAll(fd, buffer);
      buffer.clear();
    }
  };
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (i) buffer.push_back(',');
    AppendCsvField(buffer, columns_[i].name);
  }
  buffer += "\r\n";
  const int32_t count = rowCount();
  {
    Suspended quiet(*server_);
    const int32_t saved = server_->RecNo();
    std::string scratch;
    for (int32_t position = 1; position <= count && ok; ++position) {
      goToPosition(position);
      for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (i) buffer.push_back(',');
        const std::optional<std::string_view> value = valueOf(i, scratch);
        // LOAD DATA reads a bare NULL as SQL NULL: the text NULL is quoted, which every CSV
        // reader reads as the same text.
        if (value && *value == "NULL")
          buffer += "\"NULL\"";
        else
          AppendCsvField(buffer, value);
      }
      buffer += "\r\n";
      flush(false);
      if (position % kProgressRows == 0 && progress && !progress(position, count)) {
        stopped = true;
        break;
      }
    }
    if (count > 0 && server_->RecNo() != saved) server_->GoTo(Usual(saved));
  }
  if (!stopped) flush(true);
  const int writeError = errno;
  if (::close(fd) != 0 && ok && !stopped) ok = false;
  if (stopped || !ok) {
    // The file is ours, made above: half a result must not pass for a whole one.
    ::unlink(path.c_str());
    message_ = stopped ? "Export stopped; " + PrintableText(path) + " removed."
                       : "Cannot write " + PrintableText(path) + ": " + std::strerror(writeError) + "; file removed.";
    return stopped ? Outcome::Stopped : Outcome::Failed;
  }
  message_ = "Exported " + std::to_string(count) + " rows to " + PrintableText(path) + ".";
  return Outcome::Done;
}

// ---------------------------------------------------------------------------------------------
// Statements and values.

bool BrowserModel::IsQuery(std::string_view sql) {
  // The settings of the session are not known here: whatever depends on them is no query.
  sqltext::Tokenizer tokens(sql);
  sqltext::Token t;
  while (tokens.next(t)) {
    if (t.unknown || !t.closed) return false;
    if (t.isGap()) continue;
    // An executable comment may hold any statement: it counts as none here.
    return sqltext::OpensQuery(t, sql);
  }
  return false;
}

bool BrowserModel::IsText(std::string_view bytes) {
  while (!bytes.empty()) {
    if (bytes.front() == '\0') return false;
    const std::size_t n = Utf8Length(bytes);
    if (n == 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

std::vector<std::string> BrowserModel::TextLines(std::string_view bytes) {
  std::vector<std::string> lines;
  while (true) {
    const std::size_t end = bytes.find('\n');
    lines.push_back(PrintableText(bytes.substr(0, end)));
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  return lines;
}

std::vector<std::string> BrowserModel::HexLines(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::vector<std::string> lines;
  lines.reserve(bytes.size() / 16 + 1);
  for (std::size_t at = 0; at < bytes.size(); at += 16) {
    std::string line;
    char offset[9];
    for (int k = 0; k < 8; ++k) offset[k] = kDigits[(at >> (28 - 4 * k)) & 0xF];
    offset[8] = '\0';
    line += offset;
    line += "  ";
    std::string ascii;
    for (std::size_t k = 0; k < 16; ++k) {
      if (at + k < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[at + k]);
        line.push_back(kDigits[b >> 4]);
        line.push_back(kDigits[b & 0xF]);
        line.push_back(' ');
        ascii.push_back(b >= 0x20 && b < 0x7F ? char(b) : '.');
      } else {
        line += "   ";
      }
      if (k == 7) line.push_back(' ');
    }
    lines.push_back(line + " |" + ascii + "|");
  }
  return lines;
}

std::string BrowserModel::ErrorLine(const Ref<host::Object>& error) {
  if (!error) return {};
  const std::string text = host::IVarGet(Usual(error), "DESCRIPTION").asString();
  std::string line;
  for (const char c : text) {
    if (c != '\r' && c != '\n')
      line.push_back(c);
    else if (!line.empty() && line.back() != ' ')
      line.push_back(' ');
  }
  return PrintableText(line);
}

int32_t BrowserModel::ErrorCount(const AdoConnection& connection) {
  const Ref<AdoErrors> errors = connection.Errors();
  return errors ? errors->Count() : 0;
}

}  // namespace adosql
