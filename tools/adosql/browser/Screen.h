#pragma once
// The browser's terminal: a curses session on the process's terminal (wide-character build, so
// that Cyrillic and other UTF-8 text is drawn as characters) and lines built to exactly the
// width of the screen, from text made safe by DisplayText.h.
//
// Ownership: a Screen owns its curses session from Open until it is destroyed, which gives the
// terminal back in the state it was found in. One Screen at a time, on the main thread.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/adosql/terminal/DisplayText.h"

namespace adosql {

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

// A key read from the terminal, with the keys the browser knows by name. A sequence that begins
// with Escape is one key: the common moving keys are named whatever the terminal's description
// says (Home as ESC [ 1 ~, ESC [ 7 ~, ESC [ H, ESC O H, with or without modifiers; End, Page Up
// and Down, the arrows likewise), any other (Alt-x, a function key) is Other; only an Escape
// that nothing follows at once is Escape.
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

  // While a statement runs the browser's thread is inside the client library, reading no key:
  // on, Ctrl-C is the terminal's interrupt (SIGINT, for the Cancel to stop the statement) and
  // no other key is a signal; off, Ctrl-C is a key again, as Open set it.
  void interruptsAsSignal(bool on);
  // Gives the terminal back as Open found it (leaves the alternate screen, shows the cursor, the
  // terminal's modes as they were) with system calls only, from any thread: for a program that
  // ends at once while a Screen is open. Nothing when none is.
  static void GiveBackNow();

 private:
  Screen() = default;
  Key fetch();  // what curses has ready now, without waiting for more than an escape sequence
  Key afterEscape();
  Key sequence(bool csi);
  int emptyReads_ = 0;
  bool signalling_ = false;
  struct Session;
  Session* session_ = nullptr;
};

}  // namespace adosql
