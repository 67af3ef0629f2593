/*
 * Scans a line once from left to right, parting command words from redirection targets; a later
 * redirection of the same kind replaces the earlier one.
 */
#include "shell/command_line.h"

namespace quorin::shell {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}
bool endsWord(char c) {
  return isBlank(c) || c == '<' || c == '>';
}

}  // namespace

CommandLine parseCommandLine(std::string_view line) {
  CommandLine out;
  std::size_t i = 0;
  const auto takeWord = [&] {
    while (i < line.size() && isBlank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !endsWord(line[i])) ++i;
    return std::string(line.substr(start, i - start));
  };
  while (i < line.size()) {
    if (isBlank(line[i])) {
      ++i;
    } else if (line[i] == '>') {
      // In "a>>b" both marks are skipped and b becomes the output.
      out.append = i + 1 < line.size() && line[i + 1] == '>';
      i += out.append ? 2 : 1;
      out.output = takeWord();
    } else if (line[i] == '<') {
      ++i;
      out.input = takeWord();
    } else {
      // The character here is no blank or mark, so the word is never empty.
      out.words.push_back(takeWord());
    }
  }
  return out;
}

}  // namespace quorin::shell
