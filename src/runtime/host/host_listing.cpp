// The listing of a DOS pattern over a folder held open: the names that
// match it, each the one that wins its form, in byte order of their host
// names, with the facts a listing shows of each (a large folder's looked at
// on threads).
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "runtime/dos/dos_name.h"
#include "runtime/host/folder_reading.h"
#include "runtime/host/host_names.h"

namespace quorin::host {
namespace {

// An entry of a name map in the byte order of its host name. The first
// eight bytes, read as one number, decide most comparisons at once (a host
// name holds no NUL, so a shorter name's zero padding sorts it first).
class SortedName {
 public:
  explicit SortedName(const NameMap::Entry& entry) : entry_(&entry) {
    const std::string& host = entry.host;
    // The first eight bytes, the first the highest, zeros after a shorter name.
    if (host.size() >= sizeof prefix_) {
      std::memcpy(&prefix_, host.data(), sizeof prefix_);
    } else {
      std::memcpy(&prefix_, host.data(), host.size());
    }
    if constexpr (std::endian::native == std::endian::little) prefix_ = __builtin_bswap64(prefix_);
  }
  bool operator<(const SortedName& other) const {
    if (prefix_ != other.prefix_) return prefix_ < other.prefix_;
    return host() < other.host();
  }
  std::uint64_t prefix() const { return prefix_; }
  const std::string& host() const { return entry_->host; }
  const std::string& form() const { return entry_->form; }

 private:
  std::uint64_t prefix_ = 0;
  const NameMap::Entry* entry_;
};

// The names in byte order: put in place by their first byte (each swapped
// into the share of its byte, in one pass), then each share sorted by the
// names themselves. A folder of thousands of names takes some half the
// comparisons that sorting them all at once would.
void sortByHostName(std::vector<SortedName>& names) {
  constexpr std::size_t fewest = 256;  // below it, one sort of them all is quicker
  if (names.size() < fewest) {
    std::sort(names.begin(), names.end());
    return;
  }
  const auto firstByte = [](const SortedName& name) {
    return static_cast<std::size_t>(name.prefix() >> 56);
  };
  std::array<std::size_t, 257> starts{};
  for (const SortedName& name : names) ++starts[firstByte(name) + 1];
  for (std::size_t byte = 0; byte < 256; ++byte) starts[byte + 1] += starts[byte];
  std::array<std::size_t, 256> next{};
  std::copy(starts.begin(), starts.end() - 1, next.begin());
  for (std::size_t byte = 0; byte < 256; ++byte) {
    // Each name met out of its share is swapped into the next place of its
    // own, until the one that belongs here comes back.
    while (next[byte] < starts[byte + 1]) {
      SortedName held = names[next[byte]];
      for (std::size_t own = firstByte(held); own != byte; own = firstByte(held)) {
        std::swap(held, names[next[own]++]);
      }
      names[next[byte]++] = held;
    }
  }
  for (std::size_t byte = 0; byte < 256; ++byte) {
    const auto begin = names.begin() + static_cast<std::ptrdiff_t>(starts[byte]);
    const auto end = names.begin() + static_cast<std::ptrdiff_t>(starts[byte + 1]);
    if (end - begin > 1) std::sort(begin, end);
  }
}

// The facts of one entry of a resolved folder, a link followed.
EntryFacts followedFacts(const Resolved& where, const std::string& host) {
  struct stat info {};
  return ::fstatat(where.directoryFd, host.c_str(), &info, 0) == 0 ? factsOf(info) : EntryFacts{};
}

dos::Date dateOf(const std::tm& t) {
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday};
}
dos::Time timeOf(const std::tm& t) {
  return {t.tm_hour, t.tm_min, t.tm_sec, 0};
}

}  // namespace

// The entry a listing shows for a name and the facts of its host entry:
// ordinary files, and folders when asked for.
void DosView::addEntry(std::vector<dos::DirectoryEntry>& out, const std::string& form,
                       const EntryFacts& facts, std::uint8_t attributes) {
  const bool directory = S_ISDIR(facts.mode);
  if (!facts.seen || (!S_ISREG(facts.mode) && !directory)) return;
  if (directory && (attributes & dos::attribute::directory) == 0) return;
  dos::DirectoryEntry& entry = out.emplace_back();
  entry.name = form;
  entry.attributes =
      static_cast<std::uint8_t>((directory ? dos::attribute::directory : 0) |
                                ((facts.mode & S_IWUSR) == 0 ? dos::attribute::readOnly : 0));
  entry.size = static_cast<std::uint64_t>(facts.size);
  const std::tm& local = fileTimes_.of(facts.modified);
  entry.date = dateOf(local);
  entry.time = timeOf(local);
}

dos::ErrorCode DosView::list(std::string_view fullPattern, std::uint8_t attributes,
                             std::vector<dos::DirectoryEntry>& out) {
  out.clear();
  readError_ = 0;
  // A name looks in a trusted directory; a listing sees a directory that is gone.
  const bool wildcards = holdsWildcard(splitAtLastSeparator(fullPattern).last);
  std::string_view last;
  Resolved where = resolveDirectory(fullPattern, last, !wildcards);
  if (where.code != dos::ErrorCode::ok) return where.code;
  if (last.empty()) return dos::ErrorCode::ok;
  if (wildcards) {
    listMatches(where, last, attributes, out);
    if (readError_ == 0) return dos::ErrorCode::ok;
    out.clear();  // a listing is whole or nothing
    return dos::ErrorCode::invalidFunction;
  }
  return listOne(std::move(where), fullPattern, last, attributes, out);
}

// A pattern: the names of the folder's map that match it, in byte order of
// their host names (pointed at, not copied), each with the facts of its entry.
void DosView::listMatches(const Resolved& where, std::string_view pattern, std::uint8_t attributes,
                          std::vector<dos::DirectoryEntry>& out) {
  const FcbPattern fcbPattern(fcbForm(pattern));
  std::vector<SortedName> matched;
  // A folder whose names were read into a map is listed from it; else its
  // names are read for this listing alone, as they are (no map is made of
  // a large folder that the program lists once).
  std::vector<NameMap::Entry> read;
  std::size_t ownForms = 0;  // the first of the names read are their own forms
  const bool mapped = knownNamesOf(where.directory) != nullptr;
  bool scanned = false;
  if (!mapped) read = matchingWinners(where.directoryFd, fcbPattern, ownForms);
  const std::vector<NameMap::Entry>& entries =
      mapped ? namesOf(where.directory, where.directoryFd, false, scanned).hostNameOf.entries()
             : read;
  matched.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const NameMap::Entry& entry = entries[i];
    // (A name that is its own form is never a longer name's shortened one.)
    const bool ownForm = !mapped && i < ownForms;
    if (!entry.form.empty() && (!mapped || fcbPattern.matches(entry.form)) &&
        (ownForm || !isShortenedForm(entry.host, entry.form))) {
      matched.push_back(SortedName(entry));
    }
  }
  sortByHostName(matched);
  const auto hostName = [&matched](std::size_t i) -> const std::string& {
    return matched[i].host();
  };
  const std::vector<EntryFacts> facts = factsOfNames(where.directoryFd, matched.size(), hostName);
  out.reserve(matched.size());
  for (std::size_t i = 0; i < matched.size(); ++i) {
    if (facts[i].error != 0) readError_ = facts[i].error;
    addEntry(out, matched[i].form(), facts[i], attributes);
  }
}

std::vector<NameMap::Entry> DosView::matchingWinners(int folderFd, const FcbPattern& pattern,
                                                     std::size_t& ownForms) {
  std::vector<NameMap::Entry> winners;
  winners.reserve(namesRoomFor(folderInfo(folderFd)));
  // A name that is its own form holds it alone unless an odd name shares it;
  // the odd ones are few, and settled after the reading.
  std::vector<NameMap::Entry> odd;
  const int failed =
      forEachDosName(folderFd, [&](std::string_view hostName, std::string_view form, bool plain) {
        if (!pattern.matches(form)) return;
        // Made in place: appended to the empty strings, the bytes go in
        // without the checks of a replacement.
        NameMap::Entry& entry = (plain ? winners : odd).emplace_back();
        entry.form.append(form);
        entry.host.append(hostName);
      });
  if (failed != 0) readError_ = failed;
  ownForms = winners.size();
  if (odd.empty()) return winners;
  // A form's winner: the name spelled exactly as the form, else the first
  // in byte order.
  // (The forms are looked up in views of the winners read so far: the odd
  // winners go in only after the last look-up, so that no view is moved.)
  std::unordered_set<std::string_view> plainForms;
  for (const NameMap::Entry& entry : winners) plainForms.insert(entry.form);
  std::vector<NameMap::Entry> oddWinners;
  std::sort(odd.begin(), odd.end(), [](const NameMap::Entry& a, const NameMap::Entry& b) {
    return std::tie(a.form, a.host) < std::tie(b.form, b.host);
  });
  for (auto first = odd.begin(); first != odd.end();) {
    const auto end = std::find_if(first, odd.end(), [&first](const NameMap::Entry& entry) {
      return entry.form != first->form;
    });
    if (!plainForms.contains(first->form)) {
      const auto exact = std::find_if(
          first, end, [](const NameMap::Entry& entry) { return entry.host == entry.form; });
      oddWinners.push_back(std::move(exact != end ? *exact : *first));
    }
    first = end;
  }
  std::move(oddWinners.begin(), oddWinners.end(), std::back_inserter(winners));
  return winners;
}

// One name, looked up by itself. The deletion that follows a search for one
// name asks for it again: the match is held for it.
dos::ErrorCode DosView::listOne(Resolved where, std::string_view fullPath, std::string_view last,
                                std::uint8_t attributes, std::vector<dos::DirectoryEntry>& out) {
  std::string form;
  std::optional<Found> single = lookUpName(where, fullPath, last, form);
  if (where.code != dos::ErrorCode::ok) return where.code;
  if (!single) return dos::ErrorCode::ok;
  // What the lookup saw of the entry is used as it is, unless it is a link.
  const bool link = !single->entry || S_ISLNK(single->entry->st_mode);
  addEntry(out, form, link ? followedFacts(where, single->name) : factsOf(*single->entry),
           attributes);
  lastMatchPath_.assign(fullPath.substr(0, fullPath.size() - last.size())).append(form);
  lastMatch_ = std::move(where);
  lastMatch_.name = std::move(single->name);
  lastMatch_.entry = single->entry;
  lastMatchHeld_ = true;
  return dos::ErrorCode::ok;
}

}  // namespace quorin::host
