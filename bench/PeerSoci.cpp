// SOCI over its MySQL backend, read as its documentation shows for speed: a whole result by
// bulk fetches into vectors (one vector per column, indicators for the nullable one), a single
// row into one variable per column. DATE and DATETIME arrive as std::tm, DECIMAL as a double.

#include <soci/mysql/soci-mysql.h>
#include <soci/soci.h>

#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchServer.h"
#include "bench/PeerSide.h"

namespace peers {
namespace {

// Rows per bulk fetch: the documentation's examples take a hundred; a thousand leaves the
// per-fetch cost out of sight.
constexpr std::size_t kBatch = 1000;

int32_t dayOf(const std::tm& t) { return benchserver::civilDayNumber(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday); }
int32_t secondOf(const std::tm& t) { return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec; }

// The quoted value of a connection string's key.
std::string quoted(const std::string& value) {
  std::string out = "'";
  for (char c : value) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

class SociSide final : public PeerSide {
 public:
  bool connect(std::string& failure) override {
    const benchserver::Server& s = *benchserver::server;
    try {
      session_.open(soci::mysql, "db=" + quoted(s.database) + " user=" + quoted(s.user) +
                                     " password=" + quoted(s.password) + " unix_socket=" + quoted(s.socket));
      return true;
    } catch (const std::exception& e) {
      failure = std::string("SOCI connect: ") + e.what();
      return false;
    }
  }

  void load(const std::string& statement, Checksum& sum) override {
    std::vector<int> id(kBatch);
    std::vector<long long> qty(kBatch);
    std::vector<double> ratio(kBatch), price(kBatch);
    std::vector<std::string> name(kBatch), note(kBatch);
    std::vector<std::tm> day(kBatch), created(kBatch);
    std::vector<soci::indicator> noteNull(kBatch);
    soci::statement st = (session_.prepare << statement, soci::into(id), soci::into(qty), soci::into(ratio),
                          soci::into(price), soci::into(name), soci::into(day), soci::into(created),
                          soci::into(note, noteNull));
    st.execute();
    while (st.fetch()) {
      for (std::size_t i = 0; i < id.size(); ++i) {
        sum.integer(id[i]);
        sum.integer(qty[i]);
        sum.real(ratio[i]);
        sum.money(price[i]);
        sum.text(name[i]);
        sum.day(dayOf(day[i]));
        sum.stamp(dayOf(created[i]), secondOf(created[i]));
        if (noteNull[i] == soci::i_null)
          sum.null();
        else
          sum.text(note[i]);
      }
      // A fetch shrinks the vectors to the rows it got; the next asks for a full batch again.
      id.resize(kBatch);
      qty.resize(kBatch);
      ratio.resize(kBatch);
      price.resize(kBatch);
      name.resize(kBatch);
      day.resize(kBatch);
      created.resize(kBatch);
      note.resize(kBatch);
      noteNull.resize(kBatch);
    }
  }

  void point(const std::vector<std::string>& statements, Checksum& sum) override {
    int id = 0;
    long long qty = 0;
    double ratio = 0, price = 0;
    std::string name, note;
    std::tm day{}, created{};
    soci::indicator noteNull = soci::i_ok;
    for (const std::string& statement : statements) {
      session_ << statement, soci::into(id), soci::into(qty), soci::into(ratio), soci::into(price),
          soci::into(name), soci::into(day), soci::into(created), soci::into(note, noteNull);
      if (!session_.got_data()) throw std::runtime_error("no row: " + statement);
      sum.integer(id);
      sum.integer(qty);
      sum.real(ratio);
      sum.money(price);
      sum.text(name);
      sum.day(dayOf(day));
      sum.stamp(dayOf(created), secondOf(created));
      if (noteNull == soci::i_null)
        sum.null();
      else
        sum.text(note);
    }
  }

 private:
  soci::session session_;
};

}  // namespace

std::unique_ptr<PeerSide> makeSociSide() { return std::make_unique<SociSide>(); }

}  // namespace peers
