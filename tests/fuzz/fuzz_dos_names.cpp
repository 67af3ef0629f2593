// The DOS form of host names, in a real folder: the form agrees with a plain
// reading of the rules, a folder lists at most one entry per form, every
// host name with a form is reached through it, and a listed form opens that
// same host file (the one spelled as the form, else the first in byte order).
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "runtime/dos/dos_name.h"

namespace {

using quorin::fuzz::require;

std::optional<std::string> referenceForm(const std::string& host) {
  if (host.empty() || host[0] == '.') return std::nullopt;
  std::string upper;
  for (const char c : host) {
    if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    if (std::string_view("\"+,:;<=>[]|*?\\/").find(c) != std::string_view::npos) {
      return std::nullopt;
    }
    upper += c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  }
  const std::size_t dot = upper.find('.');
  std::string base = upper.substr(0, dot);
  std::string extension = dot == std::string::npos ? "" : upper.substr(dot + 1);
  if (base.size() > 8) {
    if (dot != std::string::npos) return std::nullopt;  // a dot would come second
    extension = base.substr(8);
    base.resize(8);
  }
  if (extension.find('.') != std::string::npos) return std::nullopt;
  extension = extension.substr(0, 3);
  std::string form = extension.empty() ? base : base + "." + extension;
  // Blanks inside a base or an extension are name characters; at either's
  // start or end they would be the padding of a name field.
  const std::string baseOf = form.substr(0, form.find('.'));
  const std::string extensionOf =
      form.find('.') == std::string::npos ? "" : form.substr(form.find('.') + 1);
  const auto padded = [](const std::string& part) {
    return !part.empty() && (part.front() == ' ' || part.back() == ' ');
  };
  if (baseOf.empty() || padded(baseOf) || padded(extensionOf)) return std::nullopt;
  return form;
}

std::vector<std::string> hostNamesOf(const std::uint8_t* data, std::size_t size) {
  std::set<std::string> names;
  std::string name;
  for (std::size_t i = 0; i <= size; ++i) {
    if (i == size || data[i] == 0 || data[i] == '/') {
      if (!name.empty() && name != "." && name != ".." && name.size() < 64) names.insert(name);
      name.clear();
      if (names.size() == 8) break;
    } else {
      name += static_cast<char>(data[i]);
    }
  }
  return {names.begin(), names.end()};
}

std::string readAll(quorin::host::HostDos& host, quorin::dos::Handle handle) {
  std::string out;
  std::uint8_t buffer[128];
  for (;;) {
    const auto read = host.read(handle, buffer);
    if (!read.ok() || read.value == 0) return out;
    out.append(reinterpret_cast<const char*>(buffer), read.value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static int round = 0;
  const std::vector<std::string> names = hostNamesOf(data, size);
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string leaf = "F" + std::to_string(++round % 100000);
  const std::string folder = quorin::fuzz::scratchFolder() + "/" + leaf;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directory(folder);
  for (const std::string& name : names) std::ofstream(folder + "/" + name) << name;

  quorin::host::HostOptions options;
  options.workingDirectory = quorin::fuzz::scratchFolder();
  options.useTerminal = false;
  quorin::host::HostDos host(options);
  std::map<std::string, std::string> winner;  // form -> host name
  for (const std::string& name : names) {
    const std::optional<std::string> form = referenceForm(name);
    require(form == quorin::dosFormOfName(name), "the form of the plain reading", input);
    if (!form) continue;
    auto [slot, fresh] = winner.try_emplace(*form, name);
    if (!fresh && slot->second != *form && (name == *form || name < slot->second)) {
      slot->second = name;
    }
  }
  quorin::dos::SearchBuffer search;
  std::vector<std::string> listed;
  const std::string pattern = quorin::normaliseDosPath("C:" + folder + "\\*.*", host).fullPath;
  if (host.findFirst(pattern, 0, search) == quorin::dos::ErrorCode::ok) {
    do {
      listed.push_back(search.current().name);
    } while (host.findNext(search) == quorin::dos::ErrorCode::ok);
  }
  // A pattern lists every form but those whose host name only reaches it by
  // being shortened (more name characters than the form has).
  const auto nameCharacters = [](const std::string& name) {
    return name.size() - static_cast<std::size_t>(std::count(name.begin(), name.end(), '.'));
  };
  std::vector<std::string> forms;
  for (const auto& [form, name] : winner) {
    if (nameCharacters(name) <= nameCharacters(form)) forms.push_back(form);
  }
  std::vector<std::string> sortedListed = listed;
  std::sort(sortedListed.begin(), sortedListed.end());
  require(sortedListed == forms, "one entry for each form, and every form listed", input);
  for (const auto& [form, name] : winner) {
    const std::string path = quorin::normaliseDosPath("C:" + folder + "\\" + form, host).fullPath;
    const auto opened = host.open(path, quorin::dos::Access::read);
    require(opened.ok(), "a listed form opens", input);
    require(readAll(host, opened.value) == name, "a listed form opens its own host file", input);
    host.close(opened.value);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
