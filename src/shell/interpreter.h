// qcommand's interpreter: one command line at a time.
#pragma once

#include <string_view>

#include "runtime/dos/files.h"

namespace quorin::shell {

class Interpreter {
 public:
  explicit Interpreter(dos::Files& dos) : dos_(dos) {}

  // Runs one command line; false when it was EXIT.
  bool runLine(std::string_view line);

  // The prompt: the current drive and directory.
  std::string prompt();

  // 0 when the last command line went well, else its failure
  // (shell/dir_command.h): the interpreter's exit status, as a shell's is
  // its last command's.
  int failure() const { return failure_; }

 private:
  void say(dos::Handle output, std::string_view line);
  // Writes the bytes whole, or notes the failure: a full disk, a device.
  void put(dos::Handle output, std::string_view bytes);
  void fail(int number);
  dos::Handle openOutput(const std::string& path, bool append);

  dos::Files& dos_;
  int failure_ = 0;
};

}  // namespace quorin::shell
