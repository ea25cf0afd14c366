// The server's text of a value under any field description: random bytes as the values of one
// column of any MySQL type number, length, decimals and flags, under any date-time modes of the
// connection. The recordset takes the result over from its connection as it would a server's
// (ScriptedServer). Properties: the single-value and the block conversion agree, except that a
// single read gives a number with decimals the field's display format; FIELDGET is the single
// conversion and Data the block one; a field read with no current row is the blank of its
// letter; the structure shows the letter, length and decimals of the conversion; the
// process-wide date format is the same before and after.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>

#include "FuzzCheck.h"
#include "FuzzInput.h"
#include "ScriptedServer.h"
#include "host/Pack.h"
#include "recordset/AdoRecordSet.h"
#include "recordset/ColumnConversion.h"
#include "values/AdoDateTime.h"

using namespace host;

namespace {

// Every type number of the client library, and a few it does not know.
constexpr uint8_t kTypes[] = {
    MYSQL_TYPE_DECIMAL,   MYSQL_TYPE_TINY,        MYSQL_TYPE_SHORT,       MYSQL_TYPE_LONG,       MYSQL_TYPE_FLOAT,
    MYSQL_TYPE_DOUBLE,    MYSQL_TYPE_NULL,        MYSQL_TYPE_TIMESTAMP,   MYSQL_TYPE_LONGLONG,   MYSQL_TYPE_INT24,
    MYSQL_TYPE_DATE,      MYSQL_TYPE_TIME,        MYSQL_TYPE_DATETIME,    MYSQL_TYPE_YEAR,       MYSQL_TYPE_NEWDATE,
    MYSQL_TYPE_VARCHAR,   MYSQL_TYPE_BIT,         MYSQL_TYPE_TIMESTAMP2,  MYSQL_TYPE_DATETIME2,  MYSQL_TYPE_TIME2,
    MYSQL_TYPE_JSON,      MYSQL_TYPE_NEWDECIMAL,  MYSQL_TYPE_ENUM,        MYSQL_TYPE_SET,        MYSQL_TYPE_TINY_BLOB,
    MYSQL_TYPE_MEDIUM_BLOB, MYSQL_TYPE_LONG_BLOB, MYSQL_TYPE_BLOB,        MYSQL_TYPE_VAR_STRING, MYSQL_TYPE_STRING,
    MYSQL_TYPE_GEOMETRY,  100,                    200};
const char* const kModes[] = {"ASDATETIME", "ASDATE", "ASSTRING"};
const char* const kFormats[] = {"DD.MM.YYYY", "YYYY-MM-DD", "MM/DD/YY", "D.M.YYYY"};

bool sameNumber(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// The same value: the same kind and value; a FLOAT with the same display format; a date-time
// object with the same date and time, and no object as no object.
bool same(const Usual& a, const Usual& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case UsualType::Float:
      return sameNumber(a.asFloat(), b.asFloat()) && a.floatLength() == b.floatLength() &&
             a.floatDecimals() == b.floatDecimals();
    case UsualType::Object: {
      const auto x = dynamic_ref_cast<AdoDateTime>(a.asObject());
      const auto y = dynamic_ref_cast<AdoDateTime>(b.asObject());
      if (!x || !y) return !a.asObject() && !b.asObject();
      return x->DateVal() == y->DateVal() && x->TimeString() == y->TimeString();
    }
    default:
      return a == b;
  }
}

// A block read's value of the text, made in a pack of its own that the value outlives.
Usual blockValue(const ColumnConversion& column, std::string_view text) {
  host::Pack pack(column.packRoom(text));
  return column.block()(text, pack);
}

// A single read and a block read of one text agree: a number with decimals has the same value,
// as a FLOAT; everything else is the same.
bool agree(const Usual& single, const Usual& block, const ColumnConversion& column) {
  if (same(single, block)) return true;
  const bool withDecimals = column.letter() == ColumnConversion::Letter::Number && column.decimals() > 0;
  return withDecimals && single.type() == UsualType::Float && block.isNumeric() &&
         sameNumber(single.asFloat(), block.asFloat());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static ScriptedServer& server = ScriptedServer::instance();
  static const Ref<AdoConnection> connection = server.connect();
  FuzzInput in(data, size);

  ScriptedServer::Column described;
  described.name = "v";
  described.type = kTypes[in.choose(std::size(kTypes))];
  for (int i = 0; i < 4; ++i) described.length = described.length << 8 | uint32_t(in.choose(256));
  described.decimals = uint8_t(in.choose(256));
  described.flags = uint16_t(in.choose(256) << 8 | in.choose(256));
  described.charset = in.choose(2) ? 63 : 33;
  const Symbol modeTimeStamp(kModes[in.choose(std::size(kModes))]);
  const Symbol modeDateTime(kModes[in.choose(std::size(kModes))]);
  const char* const format = kFormats[in.choose(std::size(kFormats))];
  std::vector<ScriptedServer::Row> rows;
  std::vector<std::string_view> texts;  // as read: NULL is the empty text
  for (std::size_t n = 1 + in.choose(4); n > 0; --n) {
    const bool null = in.choose(8) == 0;
    const std::string_view text = in.text();
    rows.push_back({null ? std::nullopt : std::optional<std::string>(text)});
    texts.push_back(null ? std::string_view() : text);
  }
  SetDateFrmt(format);

  // The conversion on its own.
  const ColumnConversion column(described.type, described.length, described.decimals, described.flags, modeTimeStamp,
                                modeDateTime);
  for (const std::string_view text : texts) check(agree(column.single(text), blockValue(column, text), column));

  // The same through a recordset.
  connection->__ModeTimeStamp(modeTimeStamp);
  connection->__ModeDateTime(modeDateTime);
  server.answerWith({described}, rows);
  auto rs = New<AdoRecordSet>();
  rs->Open(Usual("SELECT"), Usual(connection), Usual(int32_t(1)));
  check(rs->State() == 1 && rs->RecordCount() == int32_t(rows.size()));
  // The description as the client library reports it (it reads decimals from 128 on as
  // negative, which no server sends): what the recordset's conversion is made from.
  const MYSQL_FIELD* field = mysql_fetch_field_direct(rs->ResultHandle(), 0);
  check(field && field->type == described.type);
  const ColumnConversion reported(field->type, field->length, field->decimals, field->flags, modeTimeStamp,
                                  modeDateTime);
  const Array entry = rs->DbStruct()[0].asArray();
  check(entry[1].asString() == std::string(1, char(reported.letter())));
  check(entry[2].asFloat() == double(reported.length()) && entry[3].asFloat() == double(reported.decimals()));
  std::vector<Usual> singles;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    check(rs->GoTo(Usual(int32_t(i + 1))));
    singles.push_back(rs->FIELDGET(Usual(int32_t(1))));
    check(same(singles.back(), reported.single(texts[i])));
    check(rs->IsNull(Usual(int32_t(1))) == !rows[i][0]);
  }
  const Array block = rs->Data();
  check(block.size() == rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Usual value = block[i].asArray()[0];
    check(same(value, blockValue(reported, texts[i])));
    check(agree(singles[i], value, reported));
  }
  check(rs->EoF() && same(rs->FIELDGET(Usual(int32_t(1))), reported.blank()));
  rs->Close();

  check(GetDateFrmt() == DateFormat(format).pattern());
  return 0;
}
