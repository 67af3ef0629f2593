#include "shell/interpreter.h"

#include <string>

#include "runtime/dos/dos_name.h"
#include "shell/command_line.h"
#include "shell/dir_command.h"

namespace quorin::shell {

void Interpreter::fail(int number) {
  if (failure_ == 0) failure_ = number;
}

void Interpreter::put(dos::Handle output, std::string_view bytes) {
  const dos::Result<std::size_t> written = dos::writeBytes(dos_, output, bytes);
  // What goes to the terminal or a pipe is the user's to read; a file that
  // misses bytes is a failed command.
  if (output == dos::standardOutput) return;
  if (!written.ok()) {
    fail(failure::deviceIoError);
  } else if (written.value < bytes.size()) {
    fail(failure::diskFull);
  }
}

void Interpreter::say(dos::Handle output, std::string_view line) {
  put(output, std::string(line) + "\r\n");
}

// >FILE creates or empties the file; >>FILE appends to it. -1 when it cannot be made.
dos::Handle Interpreter::openOutput(const std::string& path, bool append) {
  const PathNormalisation full = normaliseDosPath(path, dos_);
  if (full.error != PathError::none || full.pattern) return -1;
  if (append) {
    const dos::Result<dos::Handle> opened = dos_.open(full.fullPath, dos::Access::write);
    if (opened.ok()) {
      dos_.seek(opened.value, 0, dos::Origin::end);
      return opened.value;
    }
  }
  // A link at the final name is not followed: the listing goes to a file of
  // its own, never into whatever a link there points at.
  const dos::Result<dos::Handle> created =
      append ? dos_.create(full.fullPath, dos::FinalLink::follow, dos::Existing::keep)
             : dos_.create(full.fullPath, dos::FinalLink::refuse, dos::Existing::truncate);
  return created.ok() ? created.value : -1;
}

bool Interpreter::runLine(std::string_view line) {
  failure_ = 0;
  const CommandLine command = parseCommandLine(line);
  if (!command.input.empty()) {
    const PathNormalisation input = normaliseDosPath(command.input, dos_);
    const dos::Result<dos::Handle> opened =
        input.error == PathError::none ? dos_.open(input.fullPath, dos::Access::read)
                                       : dos::Result<dos::Handle>{dos::ErrorCode::fileNotFound, -1};
    if (!opened.ok()) {
      say(dos::standardOutput, "File not found");
      fail(failure::fileNotFound);
      return true;
    }
    dos_.close(opened.value);
  }
  dos::Handle output = dos::standardOutput;
  if (!command.output.empty()) {
    output = openOutput(command.output, command.append);
    if (output < 0) {
      say(dos::standardOutput, "File creation error");
      fail(failure::accessError);
      return true;
    }
  }
  bool goOn = true;
  const std::string name = command.words.empty() ? std::string() : asciiUpper(command.words[0]);
  if (name == "EXIT") {
    goOn = false;
  } else if (name == "DIR") {
    const std::string argument = command.words.size() > 1 ? command.words[1] : std::string();
    // Written in large blocks as the listing is made: a folder of thousands
    // of games lists fast and is never held whole.
    constexpr std::size_t block = 64 * 1024;
    std::string pending;
    pending.reserve(block + 256);
    const int listed = listDirectory(dos_, argument, [&](std::string_view made) {
      pending.append(made).append("\r\n");
      if (pending.size() >= block) {
        put(output, pending);
        pending.clear();
      }
    });
    put(output, pending);
    if (listed != 0) fail(listed);
  } else if (!name.empty()) {
    say(output, "Bad command or file name");
    fail(failure::badCommand);
  }
  if (output != dos::standardOutput && dos_.close(output) != dos::ErrorCode::ok) {
    fail(failure::deviceIoError);
  }
  return goOn;
}

std::string Interpreter::prompt() {
  const std::optional<std::string_view> directory = dos_.currentDirectory(dos_.currentDrive());
  return "C:\\" + std::string(directory.value_or("")) + ">";
}

}  // namespace quorin::shell
