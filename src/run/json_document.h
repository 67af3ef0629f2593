// The JSON form of a report (--json with --dry-run or --check-list): one
// document on standard output, for scripts and monitoring, ended with the
// status the report ends with, which the document holds too. Texts of the
// program's (names, list lines) go in as their bytes are: bytes that are no
// UTF-8 read as U+FFFD. The document is ASCII, every other character
// escaped.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "runtime/errors.h"

namespace quorin {

// Keys in the order they are put in: the command and its status lead.
using Json = nlohmann::ordered_json;

// A document for the command named, its status not yet known.
Json documentFor(std::string_view command);

// Writes the document with its status and ends the program with it.
[[noreturn]] void endWithDocument(Json& document, int status);
// The report stopped by an error: the document holds what was found so far
// and the error, and the program ends as the error ends it, with its line on
// standard error.
[[noreturn]] void endWithDocument(Json& document, const RaisedError& error);

}  // namespace quorin
