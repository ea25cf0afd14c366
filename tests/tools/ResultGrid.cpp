/*
 * Turns the text a client printed into a ResultGrid of column names and optional values, with one
 * reader per format. FromBatch and FromVertical split the text into lines and fields by hand.
 * FromCsv scans one field at a time and keeps a record only once it ends with CR LF. FromJson runs
 * JsonReader, a byte-position parser whose object() appends each row to the grid it is given and
 * takes the names from the first object unless the grid is already named. A reader that meets text
 * it cannot read sets the grid's error and returns that grid at once.
 */
#include "tools/ResultGrid.h"

#include <cstdint>

namespace tooltest {

namespace {

// Returns every piece between separators, empty ones included: "a\t\tb" gives "a", "" and "b". An
// empty text gives one empty piece, which FromBatch reads as a line with one empty field.
std::vector<std::string_view> split(std::string_view text, std::string_view by) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const std::size_t end = text.find(by, at);
    parts.push_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) return parts;
    at = end + by.size();
  }
}

// A backslash before 0, t or n gives a zero byte, a tab or a line feed. Before any other character
// it gives that character, so "\\\\" becomes one backslash. A backslash that ends the field is
// kept as it is.
std::string unescapeBatch(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\' || i + 1 == field.size()) {
      out += field[i];
      continue;
    }
    const char c = field[++i];
    out += c == '0' ? '\0' : c == 't' ? '\t' : c == 'n' ? '\n' : c;
  }
  return out;
}

// Encodes the code point in one to four bytes chosen by its range. For example 0xE9 is under
// 0x800, so it gives 0xC0|(0xE9>>6) = 0xC3, then 0x80|(0xE9&0x3F) = 0xA9.
void appendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += char(code);
  } else if (code < 0x800) {
    out += char(0xC0 | (code >> 6));
    out += char(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += char(0xE0 | (code >> 12));
    out += char(0x80 | ((code >> 6) & 0x3F));
    out += char(0x80 | (code & 0x3F));
  } else {
    out += char(0xF0 | (code >> 18));
    out += char(0x80 | ((code >> 12) & 0x3F));
    out += char(0x80 | ((code >> 6) & 0x3F));
    out += char(0x80 | (code & 0x3F));
  }
}

// A strict reader of the JSON adosql writes: arrays of objects whose values are strings,
// numbers or null.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : t_(text) {}

  // Keeps only the first error, so an outer "a member expected" does not hide the inner reason. It
  // always returns false, so a parse step can end with return fail(...). at_ is a byte offset into
  // the text.
  bool fail(const std::string& why) {
    if (error.empty()) error = why + " at " + std::to_string(at_);
    return false;
  }
  void blanks() {
    while (at_ < t_.size() && (t_[at_] == ' ' || t_[at_] == '\n' || t_[at_] == '\r' || t_[at_] == '\t'))
      ++at_;
  }
  // Skips blanks before looking, and moves past c only when c is there, so a failed take leaves
  // the position for the next attempt.
  bool take(char c) {
    blanks();
    if (at_ < t_.size() && t_[at_] == c) return ++at_, true;
    return false;
  }
  // True only when nothing but blanks is left; the readers use it to reject text after a complete
  // value.
  bool atEnd() {
    blanks();
    return at_ == t_.size();
  }

  // Appends the string's contents to out. The opening quote may follow blanks, because take skips
  // them.
  bool string(std::string& out) {
    if (!take('"')) return fail("a string expected");
    while (at_ < t_.size()) {
      const auto c = static_cast<unsigned char>(t_[at_++]);
      if (c == '"') return true;
      if (c < 0x20) return fail("a raw control character");
      if (c >= 0x80) {
        // The lead byte gives the length: 0xC2 to 0xDF give two bytes, 0xE0 to 0xEF three, and
        // 0xF0 and up four. Continuation bytes and the leads 0xC0 and 0xC1 give 0, and leads above
        // 0xF4 are rejected on the next line.
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        // at_ is already past the lead byte, so length - 1 more bytes must remain.
        if (length == 0 || c > 0xF4 || at_ + length - 1 > t_.size()) return fail("invalid UTF-8");
        // The lead byte keeps 5, 4 or 3 payload bits: 0x3F >> 1 = 0x1F for two bytes, 0x0F for
        // three and 0x07 for four.
        uint32_t code = c & (0x3F >> (length - 1));
        for (std::size_t i = 1; i < length; ++i) {
          const auto b = static_cast<unsigned char>(t_[at_++]);
          if ((b & 0xC0) != 0x80) return fail("invalid UTF-8");
          code = (code << 6) | (b & 0x3F);
        }
        // Rejects overlong forms and values outside Unicode. E0 80 80 decodes to 0, which is below
        // the three-byte minimum of 0x800, and surrogate code points are refused as well.
        const uint32_t minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
          return fail("invalid UTF-8");
        // The bytes were checked above, so re-encoding them writes back the same bytes.
        appendUtf8(out, code);
        continue;
      }
      if (c != '\\') {
        out += char(c);
        continue;
      }
      if (at_ == t_.size()) return fail("an escape cut off");
      const char e = t_[at_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          uint32_t code = 0;
          if (!hex4(code)) return false;
          if (code >= 0xD800 && code <= 0xDBFF) {
            uint32_t low = 0;
            if (!(take('\\') && at_ < t_.size() && t_[at_++] == 'u' && hex4(low)) || low < 0xDC00 ||
                low > 0xDFFF)
              return fail("a lone surrogate");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return fail("a lone surrogate");
          }
          appendUtf8(out, code);
          break;
        }
        default:
          return fail("an unknown escape");
      }
    }
    return fail("a string not closed");
  }

  // Adds four hex digits to code, which callers start at 0: "00e9" gives 0xE9. Upper and lower
  // case digits both read.
  bool hex4(uint32_t& code) {
    if (at_ + 4 > t_.size()) return fail("a \\u escape cut off");
    for (int i = 0; i < 4; ++i) {
      const char h = t_[at_++];
      const int v = h >= '0' && h <= '9'   ? h - '0'
                    : h >= 'a' && h <= 'f' ? h - 'a' + 10
                    : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                           : -1;
      if (v < 0) return fail("a bad \\u escape");
      code = code * 16 + uint32_t(v);
    }
    return true;
  }

  // A value: a string, a number (its text) or null.
  bool value(std::optional<std::string>& out, bool& number) {
    blanks();
    number = false;
    // "null" is matched on its four bytes alone, so in "nullx" the "x" is left for the caller's
    // next take to reject.
    if (t_.substr(at_, 4) == "null") {
      at_ += 4;
      out.reset();
      return true;
    }
    if (at_ < t_.size() && t_[at_] == '"') {
      out.emplace();
      return string(*out);
    }
    // A number is any run of the characters -+.eE and digits, kept as its text, so "1.50" stays
    // "1.50" and tests compare what was written.
    const std::size_t from = at_;
    while (at_ < t_.size() && std::string_view("-+.eE0123456789").find(t_[at_]) != std::string_view::npos)
      ++at_;
    if (at_ == from) return fail("a value expected");
    out = std::string(t_.substr(from, at_ - from));
    number = true;
    return true;
  }

  bool object(ResultGrid& grid) {
    if (!take('{')) return fail("an object expected");
    ResultGrid::Row row;
    std::vector<bool> numbers;
    // The first object of a grid without names supplies the names from its keys, in order. Every
    // later object, and every object of a named grid, must have key i equal to name i. An empty {}
    // adds an empty row.
    const bool first = grid.rows.empty() && !grid.named;
    if (!take('}')) {
      do {
        std::string key;
        std::optional<std::string> v;
        bool number = false;
        if (!string(key) || !take(':') || !value(v, number)) return fail("a member expected");
        const std::size_t i = row.size();
        if (first)
          grid.names.push_back(key);
        else if (i >= grid.names.size() || grid.names[i] != key)
          return fail("a key that differs from the first row's");
        row.push_back(std::move(v));
        numbers.push_back(number);
      } while (take(','));
      if (!take('}')) return fail("'}' expected");
    }
    // The row and its numbers are pushed together, so rows[r][i] and numbers[r][i] describe the
    // same value.
    grid.rows.push_back(std::move(row));
    grid.numbers.push_back(std::move(numbers));
    return true;
  }

  // Public so that FromJson can copy the first failure's reason.
  std::string error;

 private:
  std::string_view t_;
  std::size_t at_ = 0;
};

}  // namespace

ResultGrid FromBatch(std::string_view text, std::string_view nullWord) {
  ResultGrid grid;
  // One trailing line feed is removed so that it does not make an empty last row.
  if (text.ends_with('\n')) text.remove_suffix(1);
  std::vector<std::string_view> lines = split(text, "\n");
  for (std::size_t l = 0; l < lines.size(); ++l) {
    ResultGrid::Row row;
    for (std::string_view field : split(lines[l], "\t")) {
      // The NULL word is compared before unescaping. With "\N", a field written \N is NULL, while
      // "\\N" unescapes to the text \N. The header line never yields NULL.
      if (l > 0 && field == nullWord)
        row.emplace_back();
      else
        row.emplace_back(unescapeBatch(field));
    }
    if (l == 0)
      for (auto& name : row) grid.names.push_back(*name);
    else
      grid.rows.push_back(std::move(row));
  }
  return grid;
}

ResultGrid FromCsv(std::string_view text) {
  ResultGrid grid;
  std::vector<ResultGrid::Row> records;
  ResultGrid::Row record;
  std::size_t at = 0;
  while (at < text.size()) {
    std::optional<std::string> field;
    if (text[at] == '"') {
      // A quoted field is a value even when empty, unlike an empty unquoted field, which stays
      // NULL.
      field.emplace();
      for (++at;; ++at) {
        if (at >= text.size()) {
          grid.error = "a quoted field not closed";
          return grid;
        }
        if (text[at] == '"') {
          if (at + 1 < text.size() && text[at + 1] == '"') {
            *field += '"';
            ++at;
            continue;
          }
          ++at;
          break;
        }
        *field += text[at];
      }
    } else {
      const std::size_t end = text.find_first_of(",\r", at);
      const std::string_view raw = text.substr(at, end - at);
      if (raw.find_first_of("\"\n") != std::string_view::npos) {
        grid.error = "a quote or line feed in an unquoted field";
        return grid;
      }
      if (!raw.empty()) field = std::string(raw);
      at = end == std::string_view::npos ? text.size() : end;
    }
    record.push_back(std::move(field));
    // After each field comes either a comma or CR LF, and a record is kept only at its CR LF. For
    // example, a,"b""c",\r\n gives "a", b"c and a NULL for the empty field before CR LF.
    if (at < text.size() && text[at] == ',') {
      ++at;
    } else if (text.substr(at, 2) == "\r\n") {
      at += 2;
      records.push_back(std::move(record));
      record.clear();
    } else {
      grid.error = "a field not followed by ',' or CR LF";
      return grid;
    }
  }
  // Names and rows are filled only after the whole text has been read, so an error leaves both
  // empty. A NULL in the header line becomes an empty name.
  for (std::size_t r = 0; r < records.size(); ++r) {
    if (r == 0)
      for (auto& name : records[0]) grid.names.push_back(name.value_or(""));
    else
      grid.rows.push_back(std::move(records[r]));
  }
  return grid;
}

ResultGrid FromJson(std::string_view text, bool lines, std::size_t result) {
  ResultGrid grid;
  JsonReader reader(text);
  // In line mode each non-empty line is one object, parsed by its own reader into the same grid,
  // so the first line's keys name the columns. An empty text is no error.
  if (lines) {
    for (const std::string_view line : split(text, "\n")) {
      if (line.empty()) continue;
      JsonReader one(line);
      if (!one.object(grid) || !one.atEnd()) {
        // An empty error here means the object itself was read, so it was the atEnd check that
        // failed.
        grid.error = one.error.empty() ? "more after the object" : one.error;
        return grid;
      }
    }
    if (!text.empty() && !text.ends_with('\n')) grid.error = "no line feed at the end";
    return grid;
  }
  // [{"columns":[...],"rows":[{...},...]},...]
  std::vector<ResultGrid> results;
  // Each result is read into its own grid, and its failures go through reader.fail, so the first
  // reason is the one reported.
  auto readResult = [&] {
    ResultGrid one;
    if (!reader.take('{')) return reader.fail("a result object expected");
    std::string key;
    if (!reader.string(key) || key != "columns" || !reader.take(':') || !reader.take('['))
      return reader.fail("\"columns\" expected");
    if (!reader.take(']')) {
      do {
        std::string name;
        if (!reader.string(name)) return reader.fail("a column name expected");
        one.names.push_back(std::move(name));
      } while (reader.take(','));
      if (!reader.take(']')) return reader.fail("']' expected after the columns");
    }
    // Set before the rows are read, so that object() checks each row's keys against these columns
    // instead of taking names from the first row.
    one.named = true;
    key.clear();
    if (!reader.take(',') || !reader.string(key) || key != "rows" || !reader.take(':') || !reader.take('['))
      return reader.fail("\"rows\" expected");
    if (!reader.take(']')) {
      do
        if (!reader.object(one)) return false;
      while (reader.take(','));
      if (!reader.take(']')) return reader.fail("']' expected after the rows");
    }
    if (!reader.take('}')) return reader.fail("'}' expected after a result");
    results.push_back(std::move(one));
    return true;
  };
  // The whole array is read and checked even when only one result is asked for; "[]" passes here
  // and then fails below as "no result 0".
  bool ok = reader.take('[');
  if (ok && !reader.take(']')) {
    do ok = readResult();
    while (ok && reader.take(','));
    ok = ok && reader.take(']');
  }
  if (!ok || !reader.atEnd()) {
    grid.error = reader.error.empty() ? "not one array" : reader.error;
    return grid;
  }
  // result counts from 0, so with two results a request for 2 gives "no result 2".
  if (result >= results.size()) {
    grid.error = "no result " + std::to_string(result);
    return grid;
  }
  return std::move(results[result]);
}

ResultGrid FromVertical(std::string_view text, std::string_view nullWord) {
  ResultGrid grid;
  // Names are right-aligned to the widest, so every field's line has its ": " at the same
  // place; a line without it there goes on the value before it (a value with line breaks).
  std::size_t colonAt = std::string_view::npos;
  // open points at the last value read, so that a line which is no field can be added to it. It is
  // cleared at every row marker, so a value never runs into the next row and no pointer outlives
  // the growth of rows.
  std::optional<std::string>* open = nullptr;
  if (text.ends_with('\n')) text.remove_suffix(1);
  for (const std::string_view line : split(text, "\n")) {
    if (line.starts_with("*************************** ")) {
      grid.rows.emplace_back();
      open = nullptr;
      continue;
    }
    // colonAt is taken from the first line after the first row marker and then kept. With the
    // names "id" and "name", the line "  id: 1" puts it at 4.
    if (colonAt == std::string_view::npos && !grid.rows.empty()) colonAt = line.find(": ");
    // A field line has ": " at colonAt, preceded by a non-empty name with no inner spaces. "name:
    // a" qualifies, while "b" is too short and goes on the value before it, giving "a\nb".
    bool field = colonAt != std::string_view::npos && line.size() >= colonAt + 2 && line.substr(colonAt, 2) == ": ";
    if (field) {
      const std::size_t nameAt = line.substr(0, colonAt).find_first_not_of(' ');
      field = nameAt != std::string_view::npos && line.substr(nameAt, colonAt - nameAt).find(' ') == std::string_view::npos;
    }
    if (field) {
      std::string_view name = line.substr(0, colonAt);
      while (name.starts_with(' ')) name.remove_prefix(1);
      const std::string_view value = line.substr(colonAt + 2);
      // Names come from the first row only; later rows' names are not compared.
      if (grid.rows.size() == 1) grid.names.emplace_back(name);
      grid.rows.back().push_back(value == nullWord ? std::nullopt : std::optional<std::string>(value));
      open = &grid.rows.back().back();
    } else if (open && *open) {
      **open += '\n';
      **open += line;
    } else if (!line.starts_with("(")) {
      // A line that is no field, cannot continue a non-NULL value and does not start with "(" is
      // an error; text before the first row marker is one such line.
      grid.error = "a line that is no row's";
      return grid;
    }
  }
  return grid;
}

}  // namespace tooltest
