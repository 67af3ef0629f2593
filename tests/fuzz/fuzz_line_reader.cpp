// The line reader over arbitrary bytes gives exactly the lines of a plain
// reading of the rules: a carriage return ends a line (a line feed right
// after it goes with it), a line feed stays in the line and so does a
// carriage return right after line feeds, NUL is dropped, and the 1Ah bytes
// that end the file are no part of its data.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

std::vector<std::string> referenceLines(std::string_view bytes) {
  while (!bytes.empty() && bytes.back() == '\x1A') bytes.remove_suffix(1);
  std::vector<std::string> lines;
  std::string line;
  bool started = false;
  bool afterLineFeed = false;
  for (std::size_t i = 0; i < bytes.size();) {
    const char c = bytes[i++];
    started = true;
    if (c == '\r' && !afterLineFeed) {
      if (i < bytes.size() && bytes[i] == '\n') ++i;
      lines.push_back(line);
      line.clear();
      started = false;
      continue;
    }
    if (c == '\0') continue;
    afterLineFeed = c == '\n';
    line += c;
  }
  if (started) lines.push_back(line);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  quorin::fuzz::boundHost();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::ofstream(quorin::fuzz::scratchFolder() + "/FUZZ.TXT", std::ios::binary | std::ios::trunc)
      << bytes;
  std::vector<std::string> lines;
  try {
    quorin::openFile("I", 1, "FUZZ.TXT");
    quorin::Text line;
    while (quorin::atEndOfFile(1) == 0) {
      quorin::readLine(1, line);
      lines.emplace_back(line.view());
    }
    quorin::closeFile(1);
  } catch (const quorin::RaisedError& error) {
    quorin::fuzz::require(false, "reading a file raises nothing", bytes);
  }
  quorin::fuzz::require(lines == referenceLines(bytes), "the lines of the plain reading", bytes);
  return 0;
}
