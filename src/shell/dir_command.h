// DIR: the directory listing, in the layout that the game listing reads.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/dos/files.h"

namespace quorin::shell {

// The listing, a line at a time (without its line end), as it is made.
using LineSink = std::function<void(std::string_view line)>;
void listDirectory(dos::Files& dos, const std::string& argument, const LineSink& line);

// The listing's lines, all of them.
std::vector<std::string> listDirectory(dos::Files& dos, const std::string& argument);

}  // namespace quorin::shell
