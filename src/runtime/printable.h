// Text meant for a person (the preview, the line on standard error) with its
// control bytes escaped as \xNN, so that a name or a list line can never
// drive the terminal it is shown on (an escape sequence, a C1 control).
// Everything else is kept, UTF-8 characters included.
#pragma once

#include <string>
#include <string_view>

namespace quorin {

std::string printable(std::string_view bytes);

}  // namespace quorin
