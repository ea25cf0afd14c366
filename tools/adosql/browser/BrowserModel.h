#pragma once
// What the browser shows and where it stands, without a terminal: the rows of the page, the
// columns and their widths, the sort, the search, the current cell's whole value and the CSV
// export. The view asks it for what to draw and passes it the user's commands; every move goes
// through the server's movers, and what the server tells its clients (a move, a new result) is
// followed here.
//
// Rows are numbered as shown: in the server's order, or in the order of a sort made here on the
// rows held (RowOrder), which never runs the statement again; only runAgain does.
//
// Values are the server's exact text (FieldText) and NULL is told apart (IsNull): nothing is
// converted on the way to the screen or the file, but for a BIT, whose bytes are shown as the
// number they stand for, as the line mode shows them. Columns are named as the server sent the
// names, case and all.
//
// Ownership: the model holds its server and registers a client with it for its lifetime; the
// destructor unregisters the client and closes the server. Used by one thread at a time.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connection/AdoConnection.h"
#include "server/AdoServer.h"
#include "tools/adosql/browser/BrowserClient.h"
#include "tools/adosql/browser/RowOrder.h"

namespace adosql {

class BrowserModel {
 public:
  struct Column {
    std::string name;  // as the server sent it
    bool numeric = false;
    bool bits = false;                            // BIT: shown as its number
    bool binary = false;                          // bytes rather than text (BLOB, VARBINARY)
    RowOrder::Kind kind = RowOrder::Kind::Bytes;  // how its values sort
    int fieldLength = 0;  // the field's declared display length, 0 when unknown
    int width = 0;        // screen columns; fixed once the first page that shows it is read
    bool sized = false;
  };
  struct Cell {
    std::string head;  // the value's first bytes: as many as the column can show, and a few more
    bool null = false;
    bool cut = false;  // the value goes on after head
  };
  struct Row {
    int32_t recno = 0;  // the row's number as shown (its place in the sort)
    std::vector<Cell> cells;
  };
  // The value of one cell, whole.
  struct Value {
    std::string column;
    int32_t recno = 0;
    bool null = false;
    std::string bytes;
  };

  // Told every kProgressRows rows of a walk over the result (rows walked, rows in all); answers
  // false to stop the walk.
  using Progress = std::function<bool(int32_t done, int32_t total)>;
  enum class Outcome { Done, NotFound, Stopped, Failed };

  static constexpr int kMaxAutoWidth = 40;  // widest a column starts
  static constexpr int kMaxWidth = 400;     // widest + makes it
  static constexpr int32_t kProgressRows = 2000;

  BrowserModel(host::Ref<AdoConnection> connection, host::Ref<AdoServer> server);
  ~BrowserModel();
  BrowserModel(const BrowserModel&) = delete;
  BrowserModel& operator=(const BrowserModel&) = delete;

  // The statement as given, without any ORDER BY of the browser's.
  const std::string& statement() const noexcept { return base_; }
  bool hasResult() const;
  int32_t rowCount() const;
  int32_t row() const;  // the current row's number as shown; 0 without a result

  // Page geometry: how many rows the view shows.
  void setPageSize(int rows);
  int pageSize() const noexcept { return pageSize_; }
  int32_t top() const noexcept { return top_; }
  // The rows from top() on, read through the server when they changed.
  const std::vector<Row>& page();

  const std::vector<Column>& columns() const noexcept { return columns_; }
  std::size_t column() const noexcept { return current_; }
  std::ptrdiff_t sortColumn() const noexcept { return sortColumn_; }
  bool sortDescending() const noexcept { return sortDescending_; }
  // What the last command has to say (a refusal, a count); cleared by the view.
  const std::string& message() const noexcept { return message_; }
  void clearMessage() { message_.clear(); }

  // Moves: never past the first or the last row.
  void move(int64_t delta);
  void goTop();
  void goBottom();
  void goToRow(std::string_view digits);
  void left();
  void right();
  // The next column (after the current one, round to it) whose name is the text, or begins
  // with it, in any case of ASCII letters.
  bool jumpToColumn(std::string_view prefix);
  // Widens (or narrows, with a negative count) the current column.
  void widen(int by);

  // Sorts the rows held by the current column (RowOrder); again on the same column, descending.
  // Runs nothing on the server. Goes to the first row; a stopped sort leaves the order as it was.
  Outcome sort(const Progress& progress = {});
  // Whether the sort of the column compares text or bytes in byte order (the view says so).
  bool sortsAsBytes(std::size_t column) const;
  // Runs the statement again on the server, keeping the sort (made again on the new rows), the
  // row number (or the last row, when there are fewer now) and the current column (by name).
  // Refused, running nothing, when the statement is not a query.
  void runAgain(const Progress& progress = {});
  // Whether runAgain would run the statement (it refuses what is not a query).
  bool mayRunAgain() const;
  // Told true right before runAgain runs the statement on the server, false right after.
  using StatementHook = std::function<void(bool running)>;
  void setStatementHook(StatementHook hook) { statementHook_ = std::move(hook); }
  // A message from the view, shown as a command's.
  void setMessage(std::string text) { message_ = std::move(text); }

  // The current cell, whole; none without a current row.
  std::optional<Value> currentValue();

  // Looks for the text in the current column's values, from the row after the current one on
  // (before it, backward), round the end to the current row; moves there when found. Text with
  // no capital letter matches in any case of ASCII letters. NULL matches nothing.
  Outcome search(std::string_view text, bool forward, const Progress& progress);
  // The last search again, in the direction given.
  Outcome searchAgain(bool forward, const Progress& progress);
  const std::string& lastSearch() const noexcept { return lastSearch_; }

  // Writes the result as CSV (RFC 4180: a header line, CRLF, quotes where needed, NULL as an
  // empty field and the empty text as "", the text NULL quoted too, so that LOAD DATA reads it
  // as text; every value as shown, bytes as they are), in the order
  // shown, to a new file: an existing name
  // (a file, a link, a FIFO, a folder) is refused, never written through. Mode 0644, less the
  // umask. A leading "~/" is the home folder. A stopped or failed export removes its file.
  Outcome exportCsv(std::string_view fileName, const Progress& progress);

  // Follows what the server told since the last look; every command above does so itself.
  void sync();

  // Whether SQL is a query, which may be sorted and run again without changing data: its first
  // token after blanks and comments (read as the server reads them) is SELECT, WITH, VALUES,
  // TABLE or "(", the ORDER BY rewrite's list. An executable comment there, or a reading that
  // depends on the session's settings, makes it none.
  static bool IsQuery(std::string_view sql);
  // Whether bytes are text to show as text (valid UTF-8 with no zero byte) rather than as hex.
  static bool IsText(std::string_view bytes);
  // A value as lines of text: split at line breaks, every other control character escaped.
  static std::vector<std::string> TextLines(std::string_view bytes);
  // A value as lines of hex: offset, 16 bytes, and the printable ASCII among them.
  static std::vector<std::string> HexLines(std::string_view bytes);
  // An error's text on one line, safe for the terminal: the library writes the code and the
  // server's text on two.
  static std::string ErrorLine(const host::Ref<host::Object>& error);
  // The number of errors the connection has recorded so far.
  static int32_t ErrorCount(const AdoConnection& connection);

 private:
  void loadColumns();
  void readPage();
  void keepVisible();
  // Puts the server on the row shown at a position.
  void goToPosition(int32_t position);
  // The current row's value of a column as shown (a BIT as its number, made in scratch); none
  // for NULL and when there is no current row.
  std::optional<std::string_view> valueOf(std::size_t column, std::string& scratch);
  // A walk over the rows from the current one, round the end; found answers whether to stop.
  Outcome walk(bool forward, const Progress& progress, const std::function<bool()>& found);
  // Sorts by a column; false when progress stopped it.
  bool applySort(std::size_t column, bool descending, const Progress& progress);
  void dropSort();

  host::Ref<AdoConnection> connection_;
  host::Ref<AdoServer> server_;
  host::Ref<BrowserClient> client_;
  ServerEvents events_;
  std::string base_;

  std::vector<Column> columns_;
  std::size_t current_ = 0;
  int pageSize_ = 1;
  int32_t top_ = 1;
  std::vector<Row> page_;
  bool pageStale_ = true;

  RowOrder order_;
  std::ptrdiff_t sortColumn_ = -1;
  bool sortDescending_ = false;
  std::string sortName_;  // the sorted column's name, found again after a re-run
  std::string lastSearch_;
  std::string message_;
  StatementHook statementHook_;
};

}  // namespace adosql
