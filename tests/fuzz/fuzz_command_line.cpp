// qcommand's command line and wildcards, against plain readings: the words
// and redirections of a line, and whether a DOS pattern matches a name
// (fields padded with blanks, '?' any character or the padding, '*' the rest
// of its field).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "runtime/dos/dos_name.h"
#include "shell/command_line.h"

namespace {

using quorin::fuzz::require;

// One pass from left to right, in which a later redirection replaces an earlier one of its kind:
// ">>A >B" leaves output "B" with append false.
quorin::shell::CommandLine referenceParse(std::string_view line) {
  quorin::shell::CommandLine out;
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t i = 0;
  // Blanks are skipped first, so "> FILE" reads as ">FILE". A redirection sign ends a word as a
  // blank does, so "DIR>X" is the word "DIR" and the output "X". The result is empty when the line
  // ends or another sign follows.
  const auto word = [&] {
    while (i < line.size() && blank(line[i])) ++i;
    std::string taken;
    while (i < line.size() && !blank(line[i]) && line[i] != '<' && line[i] != '>') {
      taken += line[i++];
    }
    return taken;
  };
  while (i < line.size()) {
    const char c = line[i];
    if (blank(c)) {
      ++i;
    } else if (c == '>') {
      const bool twice = i + 1 < line.size() && line[i + 1] == '>';
      i += twice ? 2 : 1;
      out.append = twice;
      out.output = word();
    } else if (c == '<') {
      ++i;
      out.input = word();
    } else {
      // The character here is neither a blank nor a sign, so the word has at least one character
      // and the loop moves on.
      out.words.push_back(word());
    }
  }
  return out;
}

// A name and a pattern, both DOS names without a path.
bool referenceMatch(std::string_view pattern, std::string_view name) {
  const auto field = [](std::string_view text, bool extension) {
    const std::size_t dot = text.find('.');
    std::string_view part = extension ? (dot == std::string_view::npos ? "" : text.substr(dot + 1))
                                      : text.substr(0, dot);
    const std::size_t width = extension ? 3 : 8;
    // Cut to the width before the star is looked for, so a star beyond the eighth character of a
    // base has no effect.
    std::string padded(part.substr(0, width));
    const std::size_t star = padded.find('*');
    if (star != std::string::npos) padded = padded.substr(0, star) + std::string(width - star, '?');
    padded.resize(width, ' ');
    return padded;
  };
  for (const bool extension : {false, true}) {
    const std::string p = field(pattern, extension);
    const std::string n = field(name, extension);
    for (std::size_t i = 0; i < p.size(); ++i) {
      if (p[i] != '?' && p[i] != n[i]) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 512) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const quorin::shell::CommandLine parsed = quorin::shell::parseCommandLine(input);
  const quorin::shell::CommandLine reference = referenceParse(input);
  require(parsed.words == reference.words && parsed.output == reference.output &&
              parsed.append == reference.append && parsed.input == reference.input,
          "the words and redirections of the plain reading", input);

  // The line read as a pattern and a name, split at its first newline.
  const std::size_t split = input.find('\n');
  if (split == std::string::npos) return 0;
  const std::string pattern = input.substr(0, split);
  const std::string name = input.substr(split + 1);
  // The reference treats '?' as a wildcard only in the pattern, so names that hold wildcards are
  // left out. Twelve characters are a full name: 8, the dot and 3.
  const bool plain =
      name.find_first_of("*?") == std::string::npos && name.size() <= 12 && pattern.size() <= 12;
  if (!plain) return 0;
  require(quorin::fcbMatches(quorin::fcbForm(pattern), quorin::fcbForm(name)) ==
              referenceMatch(pattern, name),
          "a pattern matches as the plain reading says", input);
  // The prepared pattern takes the name as it is written, while fcbMatches takes its form; both
  // ways must give the same answer.
  require(quorin::FcbPattern(quorin::fcbForm(pattern)).matches(name) ==
              quorin::fcbMatches(quorin::fcbForm(pattern), quorin::fcbForm(name)),
          "a pattern made ready matches as its form does", input);
  return 0;
}
