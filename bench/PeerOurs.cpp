// The library as an application uses it: an AdoConnection opened once; for the whole result a
// recordset Open (cursor type 1), then Data(), the block of every row's converted values, read
// afterwards; for a single row a recordset Open of each statement and FIELDGET of each field.
// DATE arrives as a host date, DATETIME as an AdoDateTime (the connection's default modes),
// DECIMAL and DOUBLE as FLOAT, BIGINT as INT64. A NULL reads as the blank of its field (an empty
// text here): Data() has no other answer, so the load counts an empty note as NULL (the table
// holds no empty note); a single row asks IsNull, as a program must to tell them apart.

#include <cmath>
#include <stdexcept>
#include <string>

#include "bench/BenchServer.h"
#include "bench/PeerSide.h"
#include "connection/AdoConnection.h"
#include "host/Host.h"
#include "recordset/AdoRecordSet.h"
#include "values/AdoDateTime.h"

namespace peers {
namespace {

std::string errorText(const host::Ref<host::Object>& error) {
  auto e = host::dynamic_ref_cast<host::Error>(error);
  return e ? e->Description : std::string("no error recorded");
}

void stamp(const host::Usual& value, Checksum& sum) {
  auto dateTime = host::dynamic_ref_cast<AdoDateTime>(value.asObject());
  if (!dateTime) throw std::runtime_error("a DATETIME value is no AdoDateTime");
  sum.stamp(dateTime->DateVal().dayNumber(), int32_t(std::lround(dateTime->TimeVal() * 86400)));
}

class OursSide final : public PeerSide {
 public:
  ~OursSide() override {
    if (connection_) connection_->Destroy();
  }

  bool connect(std::string& failure) override {
    const benchserver::Server& s = *benchserver::server;
    auto c = host::New<AdoConnection>();
    c->Open(host::Usual("SERVER=localhost;DATABASE=" + s.database), host::Usual(s.user), host::Usual(s.password));
    if (c->State() != 1) {
      failure = "Open: " + errorText(c->Error());
      c->Destroy();
      return false;
    }
    connection_ = c;
    handle_ = host::Usual(c);
    return true;
  }

  void load(const std::string& statement, Checksum& sum) override {
    auto rs = open(statement);
    const host::Array block = rs->Data();
    rs = {};
    for (const host::Usual& line : block) {
      const host::Array row = line.asArray();
      sum.integer(row[0].asInt64());
      sum.integer(row[1].asInt64());
      sum.real(row[2].asFloat());
      sum.money(row[3].asFloat());
      sum.text(row[4].asStringView());
      sum.day(row[5].asDate().dayNumber());
      stamp(row[6], sum);
      const std::string_view note = row[7].asStringView();
      if (note.empty())
        sum.null();
      else
        sum.text(note);
    }
  }

  void point(const std::vector<std::string>& statements, Checksum& sum) override {
    const host::Usual field[kColumns] = {int32_t(1), int32_t(2), int32_t(3), int32_t(4),
                                         int32_t(5), int32_t(6), int32_t(7), int32_t(8)};
    for (const std::string& statement : statements) {
      auto rs = open(statement);
      if (rs->EoF()) throw std::runtime_error("no row: " + statement);
      sum.integer(rs->FIELDGET(field[0]).asInt64());
      sum.integer(rs->FIELDGET(field[1]).asInt64());
      sum.real(rs->FIELDGET(field[2]).asFloat());
      sum.money(rs->FIELDGET(field[3]).asFloat());
      const host::Usual name = rs->FIELDGET(field[4]);
      sum.text(name.asStringView());
      sum.day(rs->FIELDGET(field[5]).asDate().dayNumber());
      stamp(rs->FIELDGET(field[6]), sum);
      const host::Usual note = rs->FIELDGET(field[7]);
      if (note.asStringView().empty() && rs->IsNull(field[7]))
        sum.null();
      else
        sum.text(note.asStringView());
    }
  }

 private:
  static constexpr int kColumns = 8;

  host::Ref<AdoRecordSet> open(const std::string& statement) {
    auto rs = host::New<AdoRecordSet>();
    rs->Open(host::Usual(statement), handle_, host::Usual(int32_t(1)));
    if (rs->State() != 1)
      throw std::runtime_error(statement + ": the recordset does not open: " +
                               (rs->Error() ? errorText(rs->Error()) : errorText(connection_->Error())));
    return rs;
  }

  host::Ref<AdoConnection> connection_;
  host::Usual handle_;
};

}  // namespace

std::unique_ptr<PeerSide> makeOursSide() { return std::make_unique<OursSide>(); }

}  // namespace peers
