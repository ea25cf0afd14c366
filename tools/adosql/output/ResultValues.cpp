#include "tools/adosql/output/ResultValues.h"

#include <optional>
#include <string_view>

#include "recordset/AdoRecordSet.h"
#include "recordset/TypeLetter.h"
#include "values/AdoDateTime.h"

namespace adosql {

namespace {

// The decimals the server reports for a FLOAT or DOUBLE column declared without any: more than
// a value can have, so showing that many would only add zeros.
constexpr int kUnfixedDecimals = 31;

constexpr int32_t kBitType = 16;
constexpr int32_t kYearType = 13;

// MySQL type numbers (enum_field_types) of the columns whose values are numbers.
bool numberType(int32_t type) {
  switch (type) {
    case 0:  // DECIMAL
    case 1:  // TINYINT
    case 2:  // SMALLINT
    case 3:  // INT
    case 4:  // FLOAT
    case 5:  // DOUBLE
    case 6:  // NULL: only ever NULL; right-aligned as the mariadb client does
    case 8:  // BIGINT
    case 9:  // MEDIUMINT
    case kYearType:
    case kBitType:
    case 246:  // NEWDECIMAL
      return true;
    default:
      return false;
  }
}

// The number a BIT value's bytes stand for, most significant first (BIT(64): 8 bytes at most).
std::string bitsNumber(std::string_view bytes) {
  uint64_t v = 0;
  for (const char b : bytes) v = (v << 8) | static_cast<unsigned char>(b);
  return std::to_string(v);
}

}  // namespace

ResultValues::ResultValues(AdoRecordSet& recordSet, Values values, const std::atomic<bool>* stop)
    : recordSet_(recordSet), values_(values), stop_(stop) {
  const host::Array fields = recordSet.DbStruct();
  columns_.reserve(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const int32_t n = int32_t(i + 1);
    const host::Array entry = fields[i].asArray();
    Column column;
    if (values == Values::AsRead) {
      column.name = entry[0].asString();
      column.number = TypeLetterOf(entry[1].asStringView()) == TypeLetter::Number;
    } else {
      column.name = recordSet.ColumnName(n);
      column.number = numberType(recordSet.ColumnType(n));
      column.binary = recordSet.ColumnBinary(n);
      column.bits = recordSet.ColumnType(n) == kBitType;
      column.year = recordSet.ColumnType(n) == kYearType;
    }
    columns_.push_back(std::move(column));
  }
  recordSet_.GoTop();
}

bool ResultValues::AtEnd() {
  if (recordSet_.EoF()) return true;
  if (stop_ && stop_->load(std::memory_order_relaxed)) stopped_ = true;
  return stopped_;
}

void ResultValues::Next() { recordSet_.Skip(); }

ResultValues::Value ResultValues::Stored(std::size_t i) const {
  if (!columns_[i].bits) return Get(i);
  const std::optional<std::string_view> bytes = recordSet_.FieldText(int32_t(i + 1));
  if (!bytes) return {true, {}};
  return {false, std::string(*bytes)};
}

ResultValues::Value ResultValues::Get(std::size_t i) const {
  const int32_t n = int32_t(i + 1);
  if (values_ == Values::AsRead) return {false, AsReadText(recordSet_.FIELDGET(n))};
  const std::optional<std::string_view> text = recordSet_.FieldText(n);
  if (!text) return {true, {}};
  if (columns_[i].bits) return {false, bitsNumber(*text)};
  return {false, std::string(*text)};
}

std::string ResultValues::AsReadText(const host::Usual& value) {
  using host::UsualType;
  switch (value.type()) {
    case UsualType::Nil:
      return {};
    case UsualType::Date:
      return host::DToC(value.asDate(), host::DateFormat::iso());
    case UsualType::Float:
      if (value.floatDecimals() >= kUnfixedDecimals) return host::AsString(host::Usual(value.asFloat()));
      return host::AsString(value);
    case UsualType::Object: {
      const host::Ref<host::Object> object = value.asObject();
      if (!object) return {};
      if (const auto* dateTime = dynamic_cast<const AdoDateTime*>(object.get()))
        return dateTime->AsSQLString();
      return host::AsString(value);
    }
    default:
      return host::AsString(value);
  }
}

}  // namespace adosql
