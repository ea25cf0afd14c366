#include "recordset/FieldNames.h"

#include <mysql.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "host/Text.h"

using namespace host;

namespace {

// How many lists a thread keeps, and the largest list it keeps: a result of more columns or of
// longer names than that is rare, and its names are made and let go with it. At most about
// 32 KiB of names a thread.
constexpr std::size_t kKept = 8;
constexpr uint32_t kMostNames = 64;
constexpr std::size_t kMostBytes = 4096;

std::string_view nameOf(const MYSQL_FIELD& field) noexcept { return {field.name, field.name_length}; }

// This thread's lists, the one used last first.
[[gnu::tls_model("initial-exec")]] thread_local std::array<std::shared_ptr<const FieldNames>, kKept> recent;

}  // namespace

int32_t FieldNames::find(const Symbol::Entry* name) const noexcept {
  for (std::size_t i = 0; i < symbols_.size(); ++i)
    if (symbols_[i].entry() == name) return int32_t(i + 1);
  return 0;
}

bool FieldNames::matches(const MYSQL_FIELD* fields, uint32_t count) const noexcept {
  if (symbols_.size() != count) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const std::string& kept = symbols_[i].text();
    const std::string_view name = nameOf(fields[i]);
    if (kept.size() != name.size()) return false;
    for (std::size_t k = 0; k < name.size(); ++k)
      if (UpperChar(name[k]) != kept[k]) return false;
  }
  return true;
}

std::shared_ptr<const FieldNames> FieldNames::Of(const MYSQL_FIELD* fields, uint32_t count) {
  for (std::size_t i = 0; i < recent.size() && recent[i]; ++i) {
    if (!recent[i]->matches(fields, count)) continue;
    std::rotate(recent.begin(), recent.begin() + std::ptrdiff_t(i), recent.begin() + std::ptrdiff_t(i) + 1);
    return recent[0];
  }
  std::vector<Symbol> symbols;
  symbols.reserve(count);
  std::size_t bytes = 0;
  for (uint32_t i = 0; i < count; ++i) {
    symbols.emplace_back(nameOf(fields[i]));
    bytes += fields[i].name_length;
  }
  auto made = std::make_shared<const FieldNames>(std::move(symbols));
  if (count <= kMostNames && bytes <= kMostBytes) {
    std::rotate(recent.begin(), recent.end() - 1, recent.end());
    recent[0] = made;  // lets the list used longest ago go
  }
  return made;
}
