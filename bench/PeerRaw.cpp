// The floor: libmariadb's text protocol read directly, each column converted by hand for what
// the program knows it holds (std::from_chars for numbers, dates by position, texts copied into
// std::string).

#include <mysql.h>

#include <charconv>
#include <stdexcept>
#include <string>

#include "bench/BenchServer.h"
#include "bench/PeerSide.h"

namespace peers {
namespace {

// A text that std::from_chars cannot parse leaves v as it was initialised, so the value counts as
// zero.
template <class T>
T number(const char* p, unsigned long n) {
  T v{};
  std::from_chars(p, p + n, v);
  return v;
}

// The columns are taken by position in the table's order (id, qty, ratio, price, name, day,
// created, note), each converted for the type it is known to hold, with no look at the result's
// field types.
void convertRow(MYSQL_ROW row, const unsigned long* lengths, Checksum& sum) {
  sum.integer(number<int32_t>(row[0], lengths[0]));
  sum.integer(number<int64_t>(row[1], lengths[1]));
  sum.real(number<double>(row[2], lengths[2]));
  sum.money(number<double>(row[3], lengths[3]));
  const std::string name(row[4], lengths[4]);
  sum.text(name);
  sum.day(benchserver::isoDayNumber(row[5], lengths[5]));
  sum.stamp(benchserver::isoDayNumber(row[6], lengths[6]), benchserver::isoSecondOfDay(row[6], lengths[6]));
  // In the text protocol a NULL arrives as a null pointer, so it stays distinct from an empty
  // text.
  if (!row[7]) {
    sum.null();
  } else {
    const std::string note(row[7], lengths[7]);
    sum.text(note);
  }
}

class RawSide final : public PeerSide {
 public:
  ~RawSide() override {
    // h_ is null when connect failed, and then there is nothing to close.
    if (h_) mysql_close(h_);
  }

  bool connect(std::string& failure) override {
    h_ = benchserver::rawConnect();
    if (!h_) failure = "raw connect failed";
    return h_ != nullptr;
  }

  void load(const std::string& statement, Checksum& sum) override {
    // query stores the whole result client-side, so the fetch loop reads from memory and the
    // result must be freed after it.
    MYSQL_RES* r = query(statement);
    while (MYSQL_ROW row = mysql_fetch_row(r)) convertRow(row, mysql_fetch_lengths(r), sum);
    mysql_free_result(r);
  }

  void point(const std::vector<std::string>& statements, Checksum& sum) override {
    for (const std::string& statement : statements) {
      MYSQL_RES* r = query(statement);
      MYSQL_ROW row = mysql_fetch_row(r);
      if (!row) {
        // The result is freed before the throw so that it is not leaked.
        mysql_free_result(r);
        throw std::runtime_error("no row: " + statement);
      }
      convertRow(row, mysql_fetch_lengths(r), sum);
      mysql_free_result(r);
    }
  }

 private:
  MYSQL_RES* query(const std::string& statement) {
    if (mysql_real_query(h_, statement.data(), statement.size()) != 0)
      throw std::runtime_error(statement + ": " + mysql_error(h_));
    MYSQL_RES* r = mysql_store_result(h_);
    // mysql_store_result also yields null for a statement that returns no rows set, which is
    // reported as a failure here.
    if (!r) throw std::runtime_error(statement + ": no result: " + mysql_error(h_));
    return r;
  }

  MYSQL* h_ = nullptr;
};

}  // namespace

std::unique_ptr<PeerSide> makeRawSide() { return std::make_unique<RawSide>(); }

}  // namespace peers
