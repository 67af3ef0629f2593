// A whole run in-process, in a scratch folder, on a fixed date.
#pragma once

#include <string>
#include <vector>

#include "run/run_once.h"
#include "spied_host.h"

namespace quorin::testing {

struct RunFixture : ::testing::Test {
  Scratch scratch;
  SpiedHost dos{scratch.path()};

  RunFixture() { dos.today = {1991, 3, 21}; }

  void configure(std::string_view prefix, std::string_view listPath) {
    scratch.write("QUORIN.CFG", std::string(prefix) + "\r\n" + std::string(listPath) + "\r\n");
  }

  // The listing that the interpreter would write: the run's listing command
  // then reaches a program that writes nothing.
  void fakeListing(const std::vector<std::string>& lines) {
    dos.environmentEntries = {"COMSPEC=/bin/true"};
    std::filesystem::create_directories(scratch / "games");
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    scratch.write("GAMHLD.DIR", bytes);
  }

  void games(const std::vector<std::string>& names) {
    for (const std::string& name : names) scratch.write("games/" + name, "game");
  }

  // The run's state, kept for the test to look at after the run.
  RunState state;

  RunResult run() {
    return runInProcess(dos, [this] { runOnce(state); });
  }

  std::vector<std::string> lines(const std::string& file) const {
    std::vector<std::string> out;
    const std::string bytes = scratch.read(file);
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
      out.push_back(bytes.substr(start, end - start));
    }
    return out;
  }
};

}  // namespace quorin::testing
