#include "tools/adosql/browser/Screen.h"

// The wide-character interface of curses (get_wch, addnwstr).
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <term.h>
// term.h names every terminal capability as a macro; these two would rename Screen's members.
#undef lines
#undef columns
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "tools/adosql/terminal/DisplayWidth.h"

namespace adosql {

Line& Line::add(std::wstring_view text, int attr) {
  std::wstring piece;
  for (const wchar_t c : text) {
    const int w = WidthOf(c);
    if (w > left_) {
      piece.append(std::size_t(left_), L' ');
      left_ = 0;
      break;
    }
    piece.push_back(c);
    left_ -= w;
  }
  if (!piece.empty()) pieces_.push_back({std::move(piece), attr});
  return *this;
}

Line& Line::fill(int attr) {
  if (left_ > 0) pieces_.push_back({std::wstring(std::size_t(left_), L' '), attr});
  left_ = 0;
  return *this;
}

struct Screen::Session {
  SCREEN* screen = nullptr;
  termios browsing{};  // the modes curses set, while interruptsAsSignal is on
};

namespace {

// What GiveBackNow needs, made while the screen opens: the terminal's modes before curses, and
// the sequences that end curses' use of the terminal.
termios shellModes;
bool haveShellModes = false;
char leaveSequence[256];
std::size_t leaveLength = 0;
std::atomic<bool> screenOpen{false};

void addCapability(const char* name) {
  const char* text = tigetstr(name);
  if (!text || text == reinterpret_cast<const char*>(-1)) return;
  const std::size_t n = std::strlen(text);
  if (leaveLength + n > sizeof leaveSequence) return;
  std::memcpy(leaveSequence + leaveLength, text, n);
  leaveLength += n;
}

// The keys a CSI sequence (ESC [ parameters final) stands for: the moving ones, whatever
// modifier the parameters add.
Key::Kind CsiKey(std::string_view parameters, wchar_t final) {
  switch (final) {
    case L'A':
      return Key::Up;
    case L'B':
      return Key::Down;
    case L'C':
      return Key::Right;
    case L'D':
      return Key::Left;
    case L'H':
      return Key::Home;
    case L'F':
      return Key::End;
    case L'~': {
      const std::string_view first = parameters.substr(0, parameters.find(';'));
      if (first == "1" || first == "7") return Key::Home;
      if (first == "4" || first == "8") return Key::End;
      if (first == "5") return Key::PageUp;
      if (first == "6") return Key::PageDown;
      return Key::Other;
    }
    default:
      return Key::Other;
  }
}

// A key with a modifier that the terminal's description names (kHOM5: Ctrl-Home) is the key.
Key::Kind ModifiedKey(const char* name) {
  if (!name) return Key::Other;
  static constexpr std::pair<std::string_view, Key::Kind> kNames[] = {
      {"kHOM", Key::Home}, {"kEND", Key::End},   {"kUP", Key::Up},      {"kDN", Key::Down},
      {"kLFT", Key::Left}, {"kRIT", Key::Right}, {"kPRV", Key::PageUp}, {"kNXT", Key::PageDown},
  };
  const std::string_view text = name;
  for (const auto& [prefix, kind] : kNames) {
    // The prefix and a modifier's digit, nothing else (kUP alone is no key of these).
    if (text.size() == prefix.size() + 1 && text.substr(0, prefix.size()) == prefix && text.back() >= '2' &&
        text.back() <= '8')
      return kind;
  }
  return Key::Other;
}

}  // namespace

bool Screen::Usable(std::string* error) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    if (error) *error = "standard input and output must be a terminal";
    return false;
  }
  const char* term = std::getenv("TERM");
  if (!term || !*term) {
    if (error) *error = "TERM is not set";
    return false;
  }
  // Loads the terminal's description as curses will, and lets it go again.
  int status = 0;
  if (setupterm(term, STDOUT_FILENO, &status) != OK) {
    if (error) *error = std::string("the terminal type \"") + PrintableText(term) + "\" is not known";
    return false;
  }
  del_curterm(cur_term);
  return true;
}

std::unique_ptr<Screen> Screen::Open(std::string* error) {
  if (!Usable(error)) return nullptr;
  haveShellModes = tcgetattr(STDIN_FILENO, &shellModes) == 0;
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  if (!screen) {
    if (error) *error = "the terminal cannot be used";
    return nullptr;
  }
  set_term(screen);
  std::unique_ptr<Screen> s(new Screen());
  s->session_ = new Session{screen};
  // Raw: Ctrl-C and Ctrl-Z arrive as keys, so that leaving always goes through the clean path.
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  set_escdelay(25);
  curs_set(0);
  leaveLength = 0;
  for (const char* name : {"sgr0", "cnorm", "rmcup"}) addCapability(name);
  screenOpen = true;
  return s;
}

Screen::~Screen() {
  if (!session_) return;
  screenOpen = false;
  if (signalling_) interruptsAsSignal(false);
  curs_set(1);
  endwin();
  delscreen(session_->screen);
  delete session_;
}

int Screen::lines() const { return LINES; }
int Screen::cols() const { return COLS; }
int Screen::Reverse() { return int(A_REVERSE); }
int Screen::Bold() { return int(A_BOLD); }
int Screen::Underline() { return int(A_UNDERLINE); }
int Screen::Dim() { return int(A_DIM); }

void Screen::draw(int y, const Line& line) {
  if (y < 0 || y >= LINES) return;
  wmove(stdscr, y, 0);
  for (const Line::Piece& p : line.pieces_) {
    wattrset(stdscr, attr_t(p.attr));
    // The last cell of the last line cannot be written without scrolling: curses answers an
    // error there after placing the character, which is all that is wanted.
    waddnwstr(stdscr, p.text.c_str(), int(p.text.size()));
  }
  wattrset(stdscr, A_NORMAL);
  if (line.left_ > 0) wclrtoeol(stdscr);
}

void Screen::repaintAll() { clearok(curscr, TRUE); }

void Screen::refresh() { wrefresh(stdscr); }

void Screen::interruptsAsSignal(bool on) {
  if (on == signalling_) return;
  if (on) {
    if (tcgetattr(STDIN_FILENO, &session_->browsing) != 0) return;
    termios modes = session_->browsing;
    modes.c_lflag |= ISIG;
    modes.c_cc[VINTR] = 3;  // Ctrl-C
    modes.c_cc[VQUIT] = _POSIX_VDISABLE;
    modes.c_cc[VSUSP] = _POSIX_VDISABLE;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &modes) != 0) return;
  } else {
    tcsetattr(STDIN_FILENO, TCSANOW, &session_->browsing);
  }
  signalling_ = on;
}

void Screen::GiveBackNow() {
  if (!screenOpen.exchange(false)) return;
  for (std::size_t done = 0; done < leaveLength;) {
    const ssize_t n = ::write(STDOUT_FILENO, leaveSequence + done, leaveLength - done);
    if (n <= 0) break;
    done += std::size_t(n);
  }
  if (haveShellModes) tcsetattr(STDIN_FILENO, TCSADRAIN, &shellModes);
}

// Right after an Escape: another key that curses has already (its sequence came with the
// Escape, or the user is quick) is left for the next read, and the Escape stands alone; the rest
// of an unnamed sequence is read here.
Key Screen::afterEscape() {
  wint_t ch = 0;
  const int rc = wget_wch(stdscr, &ch);
  if (rc == ERR) return {Key::Escape};
  if (rc == KEY_CODE_YES) {
    ungetch(int(ch));
    return {Key::Escape};
  }
  if (ch == L'[' || ch == L'O') return sequence(ch == L'[');
  if (ch == 27) {
    // Escape twice; or Escape before a sequence, which some terminals send for Alt and a key.
    wint_t next = 0;
    const int nextRc = wget_wch(stdscr, &next);
    if (nextRc == ERR) {
      unget_wch(27);
      return {Key::Escape};
    }
    if (nextRc == OK && (next == L'[' || next == L'O')) sequence(next == L'[');
    return {Key::Other};
  }
  return {Key::Other};  // Alt and a key
}

// The rest of ESC [ … or ESC O …: its parts come together, but a slow line may split them, so
// each may be waited for a little.
Key Screen::sequence(bool csi) {
  wtimeout(stdscr, 25);
  wint_t ch = 0;
  if (!csi) {
    const int rc = wget_wch(stdscr, &ch);
    wtimeout(stdscr, 0);
    if (rc != OK) return {Key::Other};
    switch (ch) {
      case L'A':
      case L'B':
      case L'C':
      case L'D':
      case L'H':
      case L'F':
        return {CsiKey({}, wchar_t(ch))};
      case L'M':
        return {Key::Enter};  // the keypad's
      default:
        return {Key::Other};
    }
  }
  std::string parameters;
  Key key{Key::Other};
  for (int i = 0; i < 32; ++i) {
    if (wget_wch(stdscr, &ch) != OK) break;
    if (ch >= 0x30 && ch <= 0x3F) {
      parameters.push_back(char(ch));
    } else if (ch >= 0x20 && ch <= 0x2F) {
      // an intermediate byte
    } else {
      if (ch >= 0x40 && ch <= 0x7E) key.kind = CsiKey(parameters, wchar_t(ch));
      break;
    }
  }
  wtimeout(stdscr, 0);
  return key;
}

Key Screen::fetch() {
  wtimeout(stdscr, 0);
  wint_t ch = 0;
  const int rc = wget_wch(stdscr, &ch);
  if (rc == KEY_CODE_YES) {
    switch (ch) {
      case KEY_UP:
        return {Key::Up};
      case KEY_DOWN:
        return {Key::Down};
      case KEY_LEFT:
        return {Key::Left};
      case KEY_RIGHT:
        return {Key::Right};
      case KEY_PPAGE:
        return {Key::PageUp};
      case KEY_NPAGE:
        return {Key::PageDown};
      case KEY_HOME:
      case KEY_FIND:
      case KEY_A1:
        return {Key::Home};
      case KEY_END:
      case KEY_SELECT:
      case KEY_C1:
        return {Key::End};
      case KEY_ENTER:
        return {Key::Enter};
      case KEY_BACKSPACE:
        return {Key::Backspace};
      case KEY_RESIZE:
        return {Key::Resize};
      case KEY_SHOME:
        return {Key::Home};
      case KEY_SEND:
        return {Key::End};
      case KEY_SLEFT:
        return {Key::Left};
      case KEY_SRIGHT:
        return {Key::Right};
      case KEY_SPREVIOUS:
        return {Key::PageUp};
      case KEY_SNEXT:
        return {Key::PageDown};
      default:
        return {ModifiedKey(keyname(int(ch)))};
    }
  }
  if (rc != OK) return {};
  switch (ch) {
    case 3:
      return {Key::Interrupt};
    case 12:
      return {Key::Redraw};
    case 27:
      return afterEscape();
    case '\r':
    case '\n':
      return {Key::Enter};
    case 8:
    case 127:
      return {Key::Backspace};
    default:
      break;
  }
  if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0)) return {Key::Other};
  return {Key::Char, wchar_t(ch)};
}

Key Screen::read(int timeoutMs) {
  // Curses may hold keys it has read already (the rest of a sequence it could not match).
  if (Key k = fetch(); k.kind != Key::None) {
    emptyReads_ = 0;
    return k;
  }
  pollfd ready{STDIN_FILENO, POLLIN, 0};
  if (::poll(&ready, 1, timeoutMs) <= 0) return {};  // no key in time, or a signal
  if (Key k = fetch(); k.kind != Key::None) {
    emptyReads_ = 0;
    return k;
  }
  // Ready, yet nothing to read: the end of the terminal's input, or an error on it. A few in a
  // row, rather than one, so that a partial sequence still on its way is not taken for that.
  if ((ready.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 || ++emptyReads_ > 20) return {Key::Closed};
  return {};
}

}  // namespace adosql
