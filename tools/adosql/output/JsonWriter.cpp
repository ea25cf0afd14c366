/*
 * Writes results as JSON, either as one document holding every result or as one object per row on
 * its own line. In the document kind, started_ records whether an earlier Write opened the outer
 * array, so each later result is preceded by a comma. Finish is called once after the last Write
 * to close that array, or to write [] when nothing was written. AppendString escapes JSON's
 * special characters, replaces invalid UTF-8 and, on a terminal, escapes what PrintableText would
 * change; IsNumber decides whether a numeric column's text can stand bare.
 */
#include "tools/adosql/output/JsonWriter.h"

#include <set>
#include <vector>

#include "tools/adosql/output/Escapes.h"
#include "tools/adosql/output/ResultValues.h"
#include "tools/adosql/terminal/DisplayWidth.h"

namespace adosql {

namespace {

constexpr char kLowerHex[] = "0123456789abcdef";

void appendEscape(std::string& out, unsigned unit) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kLowerHex[(unit >> shift) & 0xF];
}

// The length of the valid UTF-8 character at the start of the text and its code point; 0 when
// the text starts with no valid character (overlong forms, surrogates and code points past
// U+10FFFF included).
std::size_t utf8Char(std::string_view text, char32_t& code) {
  const auto b0 = static_cast<unsigned char>(text[0]);
  std::size_t length;
  char32_t minimum;
  // Lead bytes C0, C1 and F5 onward are rejected here, and the minimum check below catches the
  // longer overlong forms: E0 80 80 decodes to 0, which is below 0x800.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, code = b0 & 0x1F, minimum = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, code = b0 & 0x0F, minimum = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, code = b0 & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return 0;
    code = (code << 6) | (b & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

JsonWriter::JsonWriter(Kind kind, std::FILE* out, bool terminal)
    : kind_(kind), out_(out), terminal_(terminal) {}

void JsonWriter::AppendString(std::string& out, std::string_view text, bool terminal) {
  out += '"';
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      ++at;
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (byte < 0x20 || byte == 0x7F)
            appendEscape(out, byte);
          else
            out += c;
      }
      continue;
    }
    char32_t code = 0;
    const std::size_t length = utf8Char(text.substr(at), code);
    if (length == 0) {
      // Each invalid byte becomes its own U+FFFD and scanning resumes at the next byte, so a bad
      // lead byte cannot swallow valid characters after it.
      out += "\\ufffd";
      ++at;
      continue;
    }
    const std::string_view character = text.substr(at, length);
    at += length;
    // Off a terminal, valid characters pass as they are; on one, a character that PrintableText
    // would alter is escaped instead.
    if (!terminal || PrintableText(character) == character) {
      out += character;
    } else if (code <= 0xFFFF) {
      appendEscape(out, unsigned(code));
    } else {
      const char32_t v = code - 0x10000;
      appendEscape(out, unsigned(0xD800 + (v >> 10)));
      appendEscape(out, unsigned(0xDC00 + (v & 0x3FF)));
    }
  }
  out += '"';
}

bool JsonWriter::IsNumber(std::string_view t) {
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t from = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i - from;
  };
  if (i < t.size() && t[i] == '-') ++i;
  const std::size_t intStart = i;
  const std::size_t intDigits = digits();
  // JSON forbids leading zeros and a bare sign: "007", "-" and "" fail, while "0" and "-0.5e+3"
  // pass.
  if (intDigits == 0 || (intDigits > 1 && t[intStart] == '0')) return false;
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == t.size();
}

int64_t JsonWriter::Write(ResultValues& values) {
  const std::vector<ResultValues::Column>& columns = values.Columns();
  // Each key with its quote, colon and the comma before it, made once. A name that stands
  // twice (a join's two "id" columns) gets "_2", "_3" … after its later ones: readers keep one
  // value of a key that repeats, and would drop the others without a word.
  std::vector<std::string> keys;
  std::set<std::string> taken;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    std::string name = columns[i].name;
    // Two "id" columns give the keys id and id_2; a later column that is itself named id_2 then
    // becomes id_2_2.
    for (int n = 2; !taken.insert(name).second; ++n) name = columns[i].name + "_" + std::to_string(n);
    std::string key = i ? "," : "";
    AppendString(key, name, terminal_);
    keys.push_back(key + ':');
  }

  const bool document = kind_ == Kind::Document;
  std::string line;
  if (document) {
    line = started_ ? ",\n{\"columns\":[" : "[\n{\"columns\":[";
    started_ = true;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i) line += ',';
      // The columns list keeps the names as given, duplicates included; only the row keys are made
      // unique.
      AppendString(line, columns[i].name, terminal_);
    }
    line += "],\"rows\":[";
    std::fwrite(line.data(), 1, line.size(), out_);
  }
  int64_t rows = 0;
  for (; !values.AtEnd(); values.Next()) {
    line = document ? (rows ? ",\n{" : "\n{") : "{";
    for (std::size_t i = 0; i < columns.size(); ++i) {
      line += keys[i];
      const ResultValues::Value value = values.Get(i);
      if (value.null) {
        line += "null";
      } else if (columns[i].binary) {
        line += "\"0x";
        AppendHex(line, value.text);
        line += '"';
      } else if (columns[i].number && !columns[i].year && IsNumber(value.text)) {
        line += value.text;
      } else {
        AppendString(line, value.text, terminal_);
      }
    }
    line += document ? "}" : "}\n";
    std::fwrite(line.data(), 1, line.size(), out_);
    ++rows;
  }
  // A result without rows still writes its columns and closes as "rows":[]}.
  if (document) std::fputs(rows ? "\n]}" : "]}", out_);
  return rows;
}

void JsonWriter::Finish() {
  if (kind_ != Kind::Document || finished_) return;
  std::fputs(started_ ? "\n]\n" : "[]\n", out_);
  finished_ = true;
}

}  // namespace adosql
