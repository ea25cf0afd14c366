#include "connection/Placeholders.h"

#include <mariadb_ctype.h>

#include <algorithm>

namespace {

// holds.
//
// A "?" inside a comment is never a placeholder, executable comments /*! */ and /*M! */
// included, although the server runs those. A versioned one that the server does not run is
// skipped by looking for */ alone, quotes or not: a value put there, holding */, would close
// the comment and the rest of it would run as SQL. And the number of values a statement takes
// must not depend on the version of the server it meets. A "?" left in one that runs reaches
// the server as it stands and is refused there as a syntax error.
//
// What the client cannot know is marked ambiguous rather than guessed, because a quote or
// comment read to another end than the server's would put a value's text outside its quotes:
// - "..." in a session with backslash escapes, when ANSI_QUOTES (an identifier, where a
//   backslash is itself) would end it elsewhere; the server does not report that mode;
// - an executable comment whose end depends on whether the server runs it (its version) or
//   reads /*M! at all (a MySQL server takes it for a plain comment), and an optimizer hint
//   /*+ */ whose end depends on whether quotes count in it;
// - "--" before a byte past ASCII, a blank or not by the character set's own table (latin1
//   0xA0 is one).
class PlaceholderScan {
 public:
  PlaceholderScan(std::string_view text, bool backslashEscapes, const MARIADB_CHARSET_INFO* charset)
      : s_(text),
        escapes_(backslashEscapes),
        charset_(charset && charset->char_maxlen > 1 ? charset : nullptr) {
    scan(0, false);
  }

  const std::vector<std::size_t>& placeholders() const noexcept { return placeholders_; }
  // The first place read in more than one way, or npos.
  std::size_t ambiguousAt() const noexcept { return ambiguous_; }

 private:
  static constexpr std::size_t npos = std::string_view::npos;

  // The length of the multi-byte character at i, or 0 for a byte that stands alone.
  std::size_t multiByte(std::size_t i) const noexcept {
    if (!charset_ || !charset_->mb_valid || static_cast<unsigned char>(s_[i]) < 0x80) return 0;
    const unsigned n = charset_->mb_valid(s_.data() + i, s_.data() + s_.size());
    return n > 1 ? n : 0;
  }
  bool at(std::size_t i, char c) const noexcept { return i < s_.size() && s_[i] == c; }
  void ambiguous(std::size_t i) noexcept { ambiguous_ = std::min(ambiguous_, i); }

  // Past the quote that closes the one at i; the end of the text when none does.
  std::size_t quotedEnd(std::size_t i, bool escapes) const noexcept {
    const char quote = s_[i];
    for (std::size_t j = i + 1; j < s_.size();) {
      if (const std::size_t n = multiByte(j)) {
        j += n;
      } else if (escapes && s_[j] == '\\') {
        j += 2;
      } else if (s_[j] != quote) {
        ++j;
      } else if (at(j + 1, quote)) {
        j += 2;
      } else {
        return j + 1;
      }
    }
    return s_.size();
  }
  std::size_t lineEnd(std::size_t i) const noexcept {
    const std::size_t end = s_.find('\n', i);
    return end == npos ? s_.size() : end + 1;
  }
  // Past the */ that ends the comment whose /* is at i, as the server skips one: byte by
  // byte, with `nesting` levels of inner /* */ allowed.
  std::size_t skippedEnd(std::size_t i, int nesting) const noexcept {
    for (std::size_t j = i + 2; j < s_.size();) {
      if (nesting > 0 && s_[j] == '/' && at(j + 1, '*')) {
        j = skippedEnd(j, nesting - 1);
      } else if (s_[j] == '*' && at(j + 1, '/')) {
        return j + 2;
      } else {
        ++j;
      }
    }
    return s_.size();
  }
  // Past the comment whose /* is at i.
  std::size_t commentEnd(std::size_t i, bool inExecutable) {
    const bool mariaOnly = at(i + 2, 'M') && at(i + 3, '!');
    if (at(i + 2, '+')) {
      // An optimizer hint: a plain comment here, but a MySQL server reads it with a scanner of
      // its own, which knows quoted names.
      const std::size_t plain = skippedEnd(i, 0);
      if (inExecutable || scan(i + 3, true) != plain) ambiguous(i);
      return plain;
    }
    if (!mariaOnly && !at(i + 2, '!')) return skippedEnd(i, 0);
    if (inExecutable) {  // the server's reading of this one depends on too much
      ambiguous(i);
      return s_.size();
    }
    std::size_t body = i + (mariaOnly ? 4 : 3);
    std::size_t digits = 0;
    while (digits < 6 && body + digits < s_.size() && s_[body + digits] >= '0' && s_[body + digits] <= '9')
      ++digits;
    const bool versioned = digits >= 5;
    if (versioned) body += digits;
    const std::size_t run = scan(body, true);
    if ((versioned && skippedEnd(i, 1) != run) || (mariaOnly && skippedEnd(i, 0) != run)) ambiguous(i);
    return run;
  }
  // Reads from i to the end, or, inside an executable comment, past its */.
  std::size_t scan(std::size_t i, bool inExecutable) {
    while (i < s_.size()) {
      if (const std::size_t n = multiByte(i)) {
        i += n;
        continue;
      }
      switch (s_[i]) {
        case '\'':
          i = quotedEnd(i, escapes_);
          continue;
        case '`':
          i = quotedEnd(i, false);
          continue;
        case '"': {
          const std::size_t end = quotedEnd(i, escapes_);
          if (escapes_ && quotedEnd(i, false) != end) ambiguous(i);
          i = end;
          continue;
        }
        case '#':
          i = lineEnd(i);
          continue;
        case '-':
          if (at(i + 1, '-')) {
            const unsigned char next = i + 2 < s_.size() ? static_cast<unsigned char>(s_[i + 2]) : 0;
            if (next <= 0x20 || next == 0x7F) {
              i = lineEnd(i);
              continue;
            }
            if (next >= 0x80) ambiguous(i);
          }
          break;
        case '/':
          if (at(i + 1, '*')) {
            i = commentEnd(i, inExecutable);
            continue;
          }
          break;
        case '*':
          if (inExecutable && at(i + 1, '/')) return i + 2;
          break;
        case '?':
          if (!inExecutable) placeholders_.push_back(i);
          break;
        default:
          break;
      }
      ++i;
    }
    return s_.size();
  }

  std::string_view s_;
  bool escapes_;
  const MARIADB_CHARSET_INFO* charset_;
  std::vector<std::size_t> placeholders_;
  std::size_t ambiguous_ = npos;
};

}  // namespace

Placeholders FindPlaceholders(std::string_view text, const MARIADB_CHARSET_INFO* charset) {
  // Read both ways; where a quoted text ends differently, the two readings part.
  const PlaceholderScan escapes(text, true, charset), literal(text, false, charset);
  Placeholders found;
  found.places = escapes.placeholders();
  found.ambiguousAt = std::min(escapes.ambiguousAt(), literal.ambiguousAt());
  if (found.places != literal.placeholders()) {
    std::size_t at = 0;
    const auto& a = escapes.placeholders();
    const auto& b = literal.placeholders();
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    const std::size_t parted = std::min(at < a.size() ? a[at] : text.size(), at < b.size() ? b[at] : text.size());
    found.ambiguousAt = std::min(found.ambiguousAt, parted);
  }
  return found;
}
