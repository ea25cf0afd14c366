// Text from the database on a terminal: the line mode (PrintableText) and the browser
// (ToDisplay) must make the same characters harmless, and keep the same characters as stored.

#include <gtest/gtest.h>

#include <climits>
#include <cwchar>
#include <optional>
#include <string>
#include <string_view>

#include "tools/adosql/output/CsvField.h"
#include "tools/adosql/terminal/DisplayText.h"
#include "tools/adosql/terminal/DisplayWidth.h"

namespace {

using adosql::PrintableText;
using adosql::ToDisplay;

class TerminalTextTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(adosql::UseUtf8Locale()); }
};

std::string narrow(const std::wstring& wide) {
  std::string out;
  for (const wchar_t c : wide) {
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    const std::size_t n = std::wcrtomb(bytes, c, &state);
    out.append(bytes, n);
  }
  return out;
}

TEST_F(TerminalTextTest, BothWritersTreatACharacterAlike) {
  struct Case {
    std::string_view stored;
    std::string_view line;     // as the line mode writes it
    std::string_view browser;  // as the browser draws it
  };
  const Case cases[] = {
      {"caf\xC3\xA9 \xE6\x97\xA5", "caf\xC3\xA9 \xE6\x97\xA5", "caf\xC3\xA9 \xE6\x97\xA5"},
      {"a\x1B[2Jb", "a\\x1B[2Jb", "a\xEF\xBF\xBD[2Jb"},
      {"a\xC2\x85z", "a\\u0085z", "a\xEF\xBF\xBDz"},                      // a C1 control
      {"1\xE2\x80\xAE" "2", "1\\u202E2", "12"},                             // right-to-left override
      {"1\xE2\x81\xA6" "2", "1\\u20662", "12"},                             // left-to-right isolate
      {"a\xE2\x80\x8B" "b", "a\\u200Bb", "ab"},                             // zero-width space
      {"\xEF\xBB\xBFid", "\\uFEFFid", "id"},                                // byte-order mark
      {"a\xE2\x81\xA0" "b", "a\\u2060b", "ab"},                             // word joiner
      // The joiners write words and emoji: kept as stored by both.
      {"\xD9\x85\xDB\x8C\xE2\x80\x8C\xD8\xAE\xD9\x88\xD8\xA7\xD9\x87\xD9\x85",
       "\xD9\x85\xDB\x8C\xE2\x80\x8C\xD8\xAE\xD9\x88\xD8\xA7\xD9\x87\xD9\x85",
       "\xD9\x85\xDB\x8C\xE2\x80\x8C\xD8\xAE\xD9\x88\xD8\xA7\xD9\x87\xD9\x85"},
      {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB",
       "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"},
      // Bytes that start no character: an overlong form, a surrogate, a cut sequence.
      {"a\xC0\x80z", "a\xEF\xBF\xBD\xEF\xBF\xBDz", "a\xEF\xBF\xBD\xEF\xBF\xBDz"},
      {"a\xED\xA0\x80z", "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz", "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz"},
      {"a\xE6\x97", "a\xEF\xBF\xBD\xEF\xBF\xBD", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(PrintableText(c.stored));
    EXPECT_EQ(PrintableText(c.stored), c.line);
    EXPECT_EQ(narrow(ToDisplay(c.stored).chars), c.browser);
  }
}

// Vertical output keeps a value's line feeds and tabs; every other character is written as
// PrintableText writes it, so both escape the same list (controls, the hiding characters).
TEST_F(TerminalTextTest, PrintableLinesKeepsOnlyLineFeedsAndTabs) {
  std::string all;
  for (char32_t c = 0; c < 0x2100; ++c) {
    std::string one;
    if (c < 0x80) {
      one = char(c);
    } else if (c < 0x800) {
      one = {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
    } else {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      one = {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
    }
    SCOPED_TRACE(unsigned(c));
    EXPECT_EQ(adosql::PrintableLines(one), c == '\n' || c == '\t' ? one : PrintableText(one));
    all += one;
  }
  EXPECT_EQ(adosql::PrintableLines("a\nb\tc\r\x1B[2J\xE2\x80\xAE\xFF"), "a\nb\tc\\r\\x1B[2J\\u202E\xEF\xBF\xBD");
  // Nothing else that acts on a terminal is left.
  for (const char c : adosql::PrintableLines(all)) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_FALSE((byte < 0x20 && c != '\n' && c != '\t') || byte == 0x7F) << int(byte);
  }
}

TEST_F(TerminalTextTest, CsvFieldsReadBackApart) {
  struct Case {
    std::optional<std::string_view> value;
    std::string_view field;
  };
  const Case cases[] = {
      {std::nullopt, ""},        {"", "\"\""},          {"plain", "plain"},         {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""}, {"two\r\nlines", "\"two\r\nlines\""}, {"NULL", "NULL"},
  };
  for (const Case& c : cases) {
    std::string line;
    adosql::AppendCsvField(line, c.value);
    EXPECT_EQ(line, c.field) << (c.value ? *c.value : "NULL");
  }
}

}  // namespace
