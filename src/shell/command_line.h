// A command line split into its command words and its redirections.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorin::shell {

struct CommandLine {
  std::vector<std::string> words;
  std::string output;  // >FILE or >>FILE
  bool append = false;
  std::string input;  // <FILE
};

CommandLine parseCommandLine(std::string_view line);

}  // namespace quorin::shell
