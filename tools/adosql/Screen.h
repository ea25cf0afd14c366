#pragma once
// The browser's terminal: a curses session on the process's terminal (wide-character build, so
// that Cyrillic and other UTF-8 text is drawn as characters), lines built to exactly the width
// of the screen, and text from the database made safe to draw.
//
// Ownership: a Screen owns its curses session from Open until it is destroyed, which gives the
// terminal back in the state it was found in. One Screen at a time, on the main thread.

#include <climits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace adosql {

// Text ready for the terminal: wide characters each of which has a display width of 0 or more
// (no control character, no invalid byte, no direction override), and the columns it takes.
struct DisplayText {
  std::wstring chars;
  int width = 0;
};

// Whether the character type in force is UTF-8 (UseUtf8Locale of DisplayWidth.h makes it so
// when it can). When it is not, text is drawn with '?' for every character outside ASCII.
bool Utf8Locale();

// Decodes UTF-8 (an invalid byte becomes U+FFFD), turns tabs and line breaks into blanks and
// every other control character into U+FFFD, and drops the invisible characters that would
// reorder or hide what follows. Stops once the text is wider than `limit` columns, so that a
// long value costs no more than what can be shown of it.
DisplayText ToDisplay(std::string_view utf8, int limit = INT_MAX);

// The text in exactly `width` columns: padded with blanks on the right (or on the left when
// alignRight), or cut with an ellipsis when it is wider.
std::wstring Fit(const DisplayText& text, int width, bool alignRight = false);
int WidthOf(wchar_t c);

// One screen line under construction: pieces of text with their attributes, never wider than
// the line.
class Line {
 public:
  explicit Line(int width) : left_(width > 0 ? width : 0) {}
  // Adds as much of the text as fits; a wide character that does not fit becomes blanks.
  Line& add(std::wstring_view text, int attr = 0);
  // Blanks to the end of the line.
  Line& fill(int attr = 0);
  int left() const noexcept { return left_; }

 private:
  friend class Screen;
  struct Piece {
    std::wstring text;
    int attr;
  };
  std::vector<Piece> pieces_;
  int left_;
};

// A key read from the terminal, with the keys the browser knows by name.
struct Key {
  enum Kind {
    None,  // nothing came within the time (or a signal cut the wait short)
    Char,  // a printable character, in ch
    Up,
    Down,
    Left,
    Right,
    PageUp,
    PageDown,
    Home,
    End,
    Enter,
    Backspace,
    Escape,
    Interrupt,  // Ctrl-C
    Redraw,     // Ctrl-L
    Resize,     // the terminal changed its size
    Closed,     // the terminal has gone: nothing more can be read
    Other,
  } kind = None;
  wchar_t ch = 0;
};

class Screen {
 public:
  // Whether standard input and output are a terminal of a known type; the reason in *error
  // when they are not. Asked before anything runs, so that nothing runs for nothing.
  static bool Usable(std::string* error);
  // A curses session on standard input and output; null with the reason in *error when the
  // terminal cannot be used.
  static std::unique_ptr<Screen> Open(std::string* error);
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  int lines() const;
  int cols() const;
  // Attributes for Line pieces.
  static int Reverse();
  static int Bold();
  static int Underline();
  static int Dim();

  void draw(int y, const Line& line);
  // Marks the whole terminal for repainting at the next refresh (after a resize or Ctrl-L).
  void repaintAll();
  void refresh();
  // Waits for a key at most the given milliseconds.
  Key read(int timeoutMs);

 private:
  Screen() = default;
  Key fetch();  // what curses has ready now, without waiting for more than an escape sequence
  int emptyReads_ = 0;
  struct Session;
  Session* session_ = nullptr;
};

}  // namespace adosql
