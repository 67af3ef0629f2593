// What the fuzz targets share: a scratch folder whose path has a DOS form,
// a host bound as the services' machine, and a check that ends the run loudly.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "runtime/dos/dos.h"
#include "runtime/errors.h"
#include "runtime/files.h"
#include "runtime/host/host_dos.h"
#include "runtime/startup.h"
#include "runtime/text.h"

namespace quorin::fuzz {

inline void require(bool holds, const char* what, std::string_view input) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\ninput (%zu bytes): ", what, input.size());
  for (const unsigned char c : input) std::fprintf(stderr, "%02X", c);
  std::fprintf(stderr, "\n");
  std::abort();
}

// /tmp/qfXXXXXX: eight plain letters and digits, a DOS name.
inline const std::string& scratchFolder() {
  static const std::string folder = [] {
    std::string pattern = "/tmp/qfXXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  return folder;
}

// The host on the scratch folder, bound for the services once.
inline host::HostDos& boundHost() {
  static host::HostDos* host = [] {
    host::HostOptions options;
    options.workingDirectory = scratchFolder();
    options.useTerminal = false;
    auto* made = new host::HostDos(options);
    dos::bind(*made);
    resetEndLists();
    startText();
    startFiles();
    return made;
  }();
  return *host;
}

inline int errorNumber(const RaisedError& error) {
  return error.number ? static_cast<int>(*error.number) : -1;
}

}  // namespace quorin::fuzz
