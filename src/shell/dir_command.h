// DIR: the directory listing, in the layout that the game listing reads.
#pragma once

#include <string>
#include <vector>

#include "runtime/dos/files.h"

namespace quorin::shell {

// The listing's lines, without their line ends.
std::vector<std::string> listDirectory(dos::Files& dos, const std::string& argument);

}  // namespace quorin::shell
