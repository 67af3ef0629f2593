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

 private:
  void say(dos::Handle output, std::string_view line);
  dos::Handle openOutput(const std::string& path, bool append);

  dos::Files& dos_;
};

}  // namespace quorin::shell
