// The normalisation of DOS paths and names.
#include <algorithm>
#include <string_view>
#include <vector>

#include "runtime/dos/dos_name.h"

namespace quorin {
namespace {

constexpr std::size_t maxFullPath = 129;
constexpr std::string_view refusedCharacters = "\"+,:;<=>[]|";

bool refusedByte(char c) {
  return static_cast<unsigned char>(c) < 0x20 ||
         refusedCharacters.find(c) != std::string_view::npos;
}

enum class ComponentKind { name, current, parent, refused };

struct Component {
  ComponentKind kind = ComponentKind::name;
  std::string name;
};

// One component in its 8.3 form: upper case, a '.' put before the ninth
// character of a base name that has none, the extension cut to three.
Component normaliseComponent(std::string_view raw) {
  if (raw == ".") return {ComponentKind::current, {}};
  if (raw == "..") return {ComponentKind::parent, {}};
  // A third '.' at the start, or anything after a leading "." or "..".
  if (!raw.empty() && raw.front() == '.') return {ComponentKind::refused, {}};
  Component out;
  out.name.reserve(raw.size() + 1);
  bool dot = false;
  std::size_t extension = 0;
  for (const char c : raw) {
    if (refusedByte(c)) return {ComponentKind::refused, {}};
    if (c == '.') {
      if (dot) return {ComponentKind::refused, {}};
      dot = true;
      out.name += '.';
      continue;
    }
    if (!dot && out.name.size() == 8) {
      dot = true;
      out.name += '.';
    }
    if (dot && extension++ >= 3) continue;
    out.name += asciiUpper(c);
  }
  return out;
}

struct Piece {
  char separator;
  std::string name;
};

// The current directory split into its components, once for as long as it
// stays the same: every relative path begins with it.
const std::vector<Piece>& piecesOfCurrentDirectory(const std::string& current) {
  static std::string splitFrom;
  static std::vector<Piece> pieces;
  static bool split = false;
  if (split && current == splitFrom) return pieces;
  pieces.clear();
  for (std::string_view rest = current; !rest.empty();) {
    const std::size_t end = std::min(rest.find('\\'), rest.size());
    pieces.push_back({'\\', std::string(rest.substr(0, end))});
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  splitFrom = current;
  split = true;
  return pieces;
}

}  // namespace

PathNormalisation normaliseDosPath(std::string_view path, dos::Files& files) {
  const PathNormalisation badName{PathError::badName, {}, false};
  int drive = files.currentDrive();
  if (path.size() >= 2 && path[1] == ':') {
    drive = asciiUpper(path[0]) - 'A';
    path.remove_prefix(2);
  }
  // Each component is kept with the separator written before it.
  std::vector<Piece> pieces;
  pieces.reserve(16);
  char rootSeparator = '\\';
  if (!path.empty() && isSeparator(path.front())) {
    rootSeparator = path.front();
    path.remove_prefix(1);
  } else {
    const std::optional<std::string> current = files.currentDirectory(drive);
    if (!current) return {PathError::deviceUnavailable, {}, false};
    const std::vector<Piece>& ofCurrent = piecesOfCurrentDirectory(*current);
    pieces.assign(ofCurrent.begin(), ofCurrent.end());
  }
  char separator = pieces.empty() ? rootSeparator : '\\';
  for (;;) {
    const std::size_t end = std::min(findSeparator(path), path.size());
    const bool last = end == path.size();
    // Empty components between separators are passed over; an empty last one
    // keeps the trailing separator.
    if (end > 0 || last) {
      Component component = normaliseComponent(path.substr(0, end));
      if (component.kind == ComponentKind::refused) return badName;
      if (component.kind == ComponentKind::parent) {
        if (pieces.empty()) return badName;
        pieces.pop_back();
      }
      if (component.kind == ComponentKind::name) {
        pieces.push_back({separator, std::move(component.name)});
      }
    }
    if (last) break;
    separator = path[end];
    path.remove_prefix(end + 1);
  }
  PathNormalisation result;
  std::size_t length = 3;
  for (const Piece& piece : pieces) length += piece.name.size() + 1;
  result.fullPath.reserve(length);
  result.fullPath.assign(1, static_cast<char>('A' + drive)).append(":");
  if (pieces.empty()) result.fullPath += rootSeparator;
  for (const Piece& piece : pieces) result.fullPath.append(1, piece.separator).append(piece.name);
  if (result.fullPath.size() > maxFullPath) return badName;
  result.pattern = !pieces.empty() && holdsWildcard(pieces.back().name);
  return result;
}

std::optional<std::string> dosFormOfName(std::string_view hostName) {
  if (hostName.empty() || hostName.find_first_of("*?\\/") != std::string_view::npos) {
    return std::nullopt;
  }
  Component component = normaliseComponent(hostName);
  if (component.kind != ComponentKind::name) return std::nullopt;
  std::string& form = component.name;
  if (form.size() > 1 && form.back() == '.') form.pop_back();  // "NAME." is NAME
  // The blanks of a name field are padding: a form that held one would read
  // back from a listing as another name (" .gam" as ".GAM"). No DOS form.
  if (form.empty() || form.front() == '.' || form.find(' ') != std::string::npos) {
    return std::nullopt;
  }
  return std::move(form);
}

std::string fcbForm(std::string_view dosName) {
  std::string out(11, ' ');
  const std::size_t dot = dosName.find('.');
  const std::string_view base = dosName.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : dosName.substr(dot + 1);
  const auto fill = [&out](std::string_view field, std::size_t from, std::size_t width) {
    for (std::size_t i = 0; i < width && i < field.size(); ++i) {
      if (field[i] == '*') {
        for (std::size_t j = i; j < width; ++j) out[from + j] = '?';
        return;
      }
      out[from + i] = field[i];
    }
  };
  fill(base, 0, 8);
  fill(extension, 8, 3);
  return out;
}

std::string nameField(std::string_view dosName) {
  std::string field = fcbForm(dosName);
  return field.insert(8, 1, ' ');
}

std::string dosNameOfFcb(std::string_view fcb) {
  const auto trimmed = [](std::string_view field) {
    while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
    return field;
  };
  const std::string_view base = trimmed(fcb.substr(0, 8));
  const std::string_view extension = trimmed(fcb.substr(8));
  std::string out(base);
  if (!extension.empty()) out.append(".").append(extension);
  return out;
}

std::string asciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiUpper(c);
  return out;
}

PathSplit splitAtLastSeparator(std::string_view path) {
  const std::size_t at = findLastSeparator(path);
  if (at == std::string_view::npos) return {{}, path, false};
  return {path.substr(0, at), path.substr(at + 1), true};
}

bool fcbMatches(std::string_view pattern, std::string_view name) {
  for (std::size_t i = 0; i < 11; ++i) {
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

}  // namespace quorin
