// DIR: the directory listing, in the layout that the game listing reads.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/dos/files.h"

namespace quorin::shell {

// The number of the run-time error a failed command ends with: qcommand's
// exit status, which the run that started it raises.
namespace failure {
inline constexpr int badCommand = 2;  // "Syntax error"
inline constexpr int fileNotFound = 53;
inline constexpr int diskFull = 61;
inline constexpr int deviceIoError = 57;
inline constexpr int accessError = 75;  // "Path/File access error"
inline constexpr int pathNotFound = 76;
}  // namespace failure

// The listing, a line at a time (without its line end), as it is made; 0,
// or the failure it met (a path that names no folder), after its message.
using LineSink = std::function<void(std::string_view line)>;
int listDirectory(dos::Files& dos, const std::string& argument, const LineSink& line);

// The listing's lines, all of them.
std::vector<std::string> listDirectory(dos::Files& dos, const std::string& argument);

}  // namespace quorin::shell
