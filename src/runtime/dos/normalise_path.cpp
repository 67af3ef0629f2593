// The normalisation of DOS paths and names.
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "runtime/dos/dos_name.h"

namespace quorin {
namespace {

constexpr std::size_t maxFullPath = 129;
// Control bytes and "+,:;<=>[]| by value: looked up for every character of
// every name, so a table rather than a search of the set.
constexpr std::array<bool, 256> refusedBytes = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  for (const char c : std::string_view("\"+,:;<=>[]|")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

bool refusedByte(char c) {
  return refusedBytes[static_cast<unsigned char>(c)];
}

enum class ComponentKind { name, current, parent };

ComponentKind kindOf(std::string_view raw) {
  if (raw == ".") return ComponentKind::current;
  if (raw == "..") return ComponentKind::parent;
  return ComponentKind::name;
}

// One name component in its 8.3 form: upper case, a '.' put before the
// ninth character of a base name that has none, the extension cut to three.
// At most 12 characters, so it is made in place. None (not ok) for a
// refused character, a second dot, or a leading one (a third '.' at the
// start, or anything after a leading "." or "..").
class NormalisedName {
 public:
  explicit NormalisedName(std::string_view raw) { ok_ = make(raw); }
  bool ok() const { return ok_; }
  std::string_view view() const { return {bytes_.data(), size_}; }

 private:
  bool make(std::string_view raw) {
    if (!raw.empty() && raw.front() == '.') return false;
    bool dot = false;
    std::size_t base = 0;
    std::size_t extension = 0;
    for (const char c : raw) {
      if (refusedByte(c)) return false;
      if (c == '.') {
        if (dot) return false;
        dot = true;
        bytes_[size_++] = '.';
        continue;
      }
      if (!dot && base == 8) {
        dot = true;
        bytes_[size_++] = '.';
      }
      if (dot) {
        if (extension++ >= 3) continue;
      } else {
        ++base;
      }
      bytes_[size_++] = asciiUpper(c);
    }
    return true;
  }

  std::array<char, 12> bytes_{};
  std::size_t size_ = 0;
  bool ok_ = false;
};

// The current directory, each of its components after a '\' (a trailing
// '\' gives no empty component).
void appendCurrentDirectory(std::string& out, std::string_view current) {
  if (current.empty()) return;
  out += '\\';
  out.append(current.ends_with('\\') ? current.substr(0, current.size() - 1) : current);
}

// The directory part of the path normalised last, and what it came to, for
// the drive and the current directory it was read against: the games of a
// run all lie in one folder, so only their names are normalised each time.
struct DirectoryMemo {
  bool held = false;
  int drive = 0;
  std::string current;  // empty for a path from the root
  std::string written;  // the directory part as written, its last separator included
  // What it came to, with the separator to write before the last component
  // after it: a plain name follows them as it stands.
  std::string beforeName;
};
DirectoryMemo memo;

}  // namespace

void normaliseDosPath(std::string_view path, dos::Files& files, PathNormalisation& result) {
  // What an error leaves: the error alone.
  const auto failed = [&result](PathError error) {
    result.error = error;
    result.fullPath.clear();
    result.pattern = false;
  };
  result.error = PathError::none;
  result.pattern = false;
  int drive = files.currentDrive();
  if (path.size() >= 2 && path[1] == ':') {
    drive = asciiUpper(path[0]) - 'A';
    path.remove_prefix(2);
  }
  const std::string_view whole = path;
  char rootSeparator = '\\';
  std::optional<std::string_view> current;
  if (!path.empty() && isSeparator(path.front())) {
    rootSeparator = path.front();
    path.remove_prefix(1);
  } else {
    current = files.currentDirectory(drive);
    if (!current) return failed(PathError::deviceUnavailable);
  }
  const std::size_t lastSeparator = findLastSeparator(whole);
  const std::string_view written = lastSeparator == std::string_view::npos
                                       ? std::string_view()
                                       : whole.substr(0, lastSeparator + 1);
  const std::string_view currentText = current ? std::string_view(*current) : std::string_view();
  // (A path from the root is written with its leading separator, so the
  // written part tells it from one in the current directory.)
  const bool known = !written.empty() && memo.held && memo.drive == drive &&
                     memo.written == written && memo.current == currentText;
  std::string& out = result.fullPath;
  // A plain name (upper case, 8.3, no wildcard) is its own normal form: in
  // the directory normalised last, as every game of a run is, it is put
  // after that directory's full path as it stands.
  if (known) {
    const std::string_view name = whole.substr(lastSeparator + 1);
    if (isPlainDosName(name) && memo.beforeName.size() + name.size() <= maxFullPath) {
      out.assign(memo.beforeName).append(name);
      return;
    }
  }
  // Built in place: each component with the separator written before it,
  // after the drive. Names hold no separator, so the last one found begins
  // the last component.
  out.reserve(maxFullPath + 1);
  out.assign(1, static_cast<char>('A' + drive)).append(":");
  constexpr std::size_t afterDrive = 2;
  // (A path in the current directory goes on after it with '\\', also from
  // the root: the current directory is put in below unless the memo has it.)
  char separator = current ? '\\' : rootSeparator;
  if (known) {
    out.assign(memo.beforeName, 0, memo.beforeName.size() - 1);
    separator = memo.beforeName.back();
    path = whole.substr(lastSeparator + 1);
  } else if (current) {
    appendCurrentDirectory(out, *current);
  }
  std::optional<bool> lastNamePattern;  // a wildcard in the last component, when it is a name
  for (;;) {
    const std::size_t end = std::min(findSeparator(path), path.size());
    const bool last = end == path.size();
    if (last && !written.empty() && !known) {
      memo = {.held = true,
              .drive = drive,
              .current = std::string(currentText),
              .written = std::string(written),
              .beforeName = out + separator};
    }
    // Empty components between separators are passed over; an empty last one
    // keeps the trailing separator.
    if (end > 0 || last) {
      const std::string_view raw = path.substr(0, end);
      switch (kindOf(raw)) {
        case ComponentKind::current:
          break;
        case ComponentKind::parent:
          if (out.size() == afterDrive) return failed(PathError::badName);
          out.resize(findLastSeparator(out));
          break;
        case ComponentKind::name: {
          const NormalisedName name(raw);
          if (!name.ok()) return failed(PathError::badName);
          out += separator;
          out.append(name.view());
          if (last) lastNamePattern = holdsWildcard(name.view());
          break;
        }
      }
    }
    if (last) break;
    separator = path[end];
    path.remove_prefix(end + 1);
  }
  const bool anyComponent = out.size() > afterDrive;
  if (!anyComponent) out += rootSeparator;
  if (out.size() > maxFullPath) return failed(PathError::badName);
  result.pattern =
      anyComponent &&
      (lastNamePattern ? *lastNamePattern : holdsWildcard(splitAtLastSeparator(out).last));
}

PathNormalisation normaliseDosPath(std::string_view path, dos::Files& files) {
  PathNormalisation result;
  normaliseDosPath(path, files, result);
  return result;
}

bool blanksInside(std::string_view name) {
  const std::size_t dot = std::min(name.find('.'), name.size());
  const auto inside = [](std::string_view part) {
    return part.empty() || (part.front() != ' ' && part.back() != ' ');
  };
  const std::string_view base = name.substr(0, dot);
  return !base.empty() && inside(base) && inside(name.substr(std::min(dot + 1, name.size())));
}

bool isShortenedForm(std::string_view hostName, std::string_view form) {
  if (hostName == form) return false;  // most names are their own form
  const auto nameCharacters = [](std::string_view name) {
    return name.size() - static_cast<std::size_t>(std::count(name.begin(), name.end(), '.'));
  };
  return nameCharacters(hostName) > nameCharacters(form);
}

namespace {

// The bytes of a plain name: upper-case letters, digits and the plain marks.
constexpr std::array<bool, 256> plainBytes = [] {
  std::array<bool, 256> table{};
  for (char c = 'A'; c <= 'Z'; ++c) table[static_cast<unsigned char>(c)] = true;
  for (char c = '0'; c <= '9'; ++c) table[static_cast<unsigned char>(c)] = true;
  for (const char c : std::string_view("_-~!#$&@")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();
// The same with the dot.
constexpr std::array<bool, 256> plainBytesOrDot = [] {
  std::array<bool, 256> table = plainBytes;
  table['.'] = true;
  return table;
}();

}  // namespace

bool isPlainDosName(std::string_view name) {
  // At most twelve bytes, each plain or a dot, and at most one dot, looked
  // at without a branch for each byte; then the dot where an 8.3 name has it.
  if (name.empty() || name.size() > 12) return false;
  // Nearly every name is a full 8.3 one, its dot in the ninth place: the
  // other eleven bytes need only be plain.
  if (name.size() == 12 && name[8] == '.') {
    // (Each byte's answer as a number, all taken together without a branch.)
    const auto plainAt = [name](std::size_t at) -> unsigned {
      return plainBytes[static_cast<unsigned char>(name[at])] ? 1u : 0u;
    };
    return (plainAt(0) & plainAt(1) & plainAt(2) & plainAt(3) & plainAt(4) & plainAt(5) &
            plainAt(6) & plainAt(7) & plainAt(9) & plainAt(10) & plainAt(11)) != 0;
  }
  bool plain = true;
  std::size_t dots = 0;
  std::size_t dot = name.size();
  for (std::size_t at = 0; at < name.size(); ++at) {
    const auto byte = static_cast<unsigned char>(name[at]);
    plain &= plainBytesOrDot[byte];
    const bool isDot = byte == '.';
    dots += isDot ? 1 : 0;
    dot = isDot ? at : dot;
  }
  if (!plain || dots > 1) return false;
  if (dots == 0) return name.size() <= 8;
  const std::size_t extension = name.size() - dot - 1;
  return dot >= 1 && dot <= 8 && extension >= 1 && extension <= 3;
}

std::optional<std::string> dosFormOfName(std::string_view hostName) {
  if (isPlainDosName(hostName)) return std::string(hostName);
  const auto wildcardOrSeparator = [](char c) { return c == '*' || c == '?' || isSeparator(c); };
  if (hostName.empty() || std::any_of(hostName.begin(), hostName.end(), wildcardOrSeparator)) {
    return std::nullopt;
  }
  const NormalisedName normalised(hostName);
  if (kindOf(hostName) != ComponentKind::name || !normalised.ok()) return std::nullopt;
  std::string_view form = normalised.view();
  if (form.size() > 1 && form.back() == '.') form.remove_suffix(1);  // "NAME." is NAME
  // A blank inside a base name or an extension is a name character
  // ("AB 31791.GAM"), but the blanks that pad a name field are padding: a
  // form with a blank at the start or the end of its base or extension
  // would read back from a listing as another name (" .gam" as ".GAM").
  if (form.empty() || form.front() == '.' || !blanksInside(form)) return std::nullopt;
  return std::string(form);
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

namespace {

// The 11 characters of a DOS name without wildcards: the base (up to the
// first dot, at most eight) padded with blanks, then the extension (at most
// three after the dot) padded the same way.
void fillFcbOfName(std::string_view dosName, char* out) {
  const std::size_t size = dosName.size();
  // Nearly every name is a full 8.3 one, its first dot ninth: its fields
  // are where they stand.
  if (size == 12 && dosName[8] == '.' && bytesEqualTo(wordAt(dosName.data()), '.') == 0) {
    std::memcpy(out, dosName.data(), 8);
    std::memcpy(out + 8, dosName.data() + 9, 3);
    return;
  }
  std::memset(out, ' ', 11);
  if (size == 0) return;
  const void* const found = std::memchr(dosName.data(), '.', size);
  const std::size_t dot =
      found == nullptr ? size
                       : static_cast<std::size_t>(static_cast<const char*>(found) - dosName.data());
  std::memcpy(out, dosName.data(), std::min<std::size_t>(dot, 8));
  if (dot < size)
    std::memcpy(out + 8, dosName.data() + dot + 1, std::min<std::size_t>(size - dot - 1, 3));
}

}  // namespace

void putNameField(char* out, std::string_view dosName) {
  fillFcbOfName(dosName, out);
  std::memmove(out + 9, out + 8, 3);
  out[8] = ' ';
}

FcbPattern::FcbPattern(std::string_view fcb) {
  char wanted[16] = {};
  char fixed[16] = {};
  for (std::size_t i = 0; i < 11 && i < fcb.size(); ++i) {
    wanted[i] = fcb[i];
    fixed[i] = fcb[i] == '?' ? '\0' : '\xFF';
  }
  wanted_ = {wordAt(wanted), wordAt(wanted + 8)};
  fixed_ = {wordAt(fixed), wordAt(fixed + 8)};
}

bool FcbPattern::matches(std::string_view dosName) const {
  char fcb[16] = {};
  fillFcbOfName(dosName, fcb);
  return ((wordAt(fcb) ^ wanted_[0]) & fixed_[0]) == 0 &&
         ((wordAt(fcb + 8) ^ wanted_[1]) & fixed_[1]) == 0;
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
