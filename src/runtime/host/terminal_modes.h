// The terminal's input modes while the program runs: no echo, so that a key
// typed during a run (also while its listing runs) shows nowhere; the
// user's modes back at the end, and when a signal ends the process. Also what the
// terminal itself is asked: where its cursor stands, and one key, read whole.
#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>

namespace quorin::host {

struct CursorPosition {
  int row = 1;  // 1-based
  int column = 1;
};

class TerminalModes {
 public:
  // terminalFd: the controlling terminal, or -1 (then nothing is changed).
  explicit TerminalModes(int terminalFd);
  ~TerminalModes();
  TerminalModes(const TerminalModes&) = delete;
  TerminalModes& operator=(const TerminalModes&) = delete;

  // Where the terminal reports its cursor; nullopt when it does not answer
  // in time (the program then writes wherever the terminal's cursor is).
  std::optional<CursorPosition> cursorPosition();

  // The user's modes, for a child program and at the end; resume takes
  // echo away again.
  void restore();
  void resume();

 private:
  int fd_;
  bool changed_ = false;
  bool answerMayBeLate_ = false;
  termios user_{};
};

// Waits for one key on a terminal, without echo. A key that arrives as an
// escape sequence (a function or cursor key) is read whole, so that none of
// it is left for whoever reads the terminal next; its first byte is returned.
std::uint8_t readKey(int fd);

}  // namespace quorin::host
