// Local time, converted once for each second it is asked of, and once for
// each day whose offset from UTC holds all day: a time in such a day is its
// midnight plus the seconds since. Each user keeps its own: the clock and a
// folder's file times would take turns in one.
#pragma once

#include <ctime>
#include <unordered_map>

namespace quorin::host {

class LocalTime {
 public:
  const std::tm& of(std::time_t when) {
    if (when == converted_) return local_;
    converted_ = when;
    if (const Day* day = dayOf(when)) {
      const std::time_t since = when - day->start;
      local_ = day->midnight;
      local_.tm_hour = static_cast<int>(since / 3600);
      local_.tm_min = static_cast<int>(since / 60 % 60);
      local_.tm_sec = static_cast<int>(since % 60);
      return local_;
    }
    ::localtime_r(&when, &local_);
    learnDay(when, local_);
    return local_;
  }

 private:
  static constexpr std::time_t daySeconds = 86400;

  struct Day {
    std::time_t start = 0;  // its local midnight
    std::tm midnight{};
  };

  // Days by their number counted in the last offset seen; a day counted in
  // another offset is simply not found, and converted in full.
  long dayNumber(std::time_t when) const {
    const std::time_t local = when + offset_;
    return static_cast<long>(local >= 0 ? local / daySeconds : (local + 1) / daySeconds - 1);
  }

  const Day* dayOf(std::time_t when) const {
    const auto found = days_.find(dayNumber(when));
    if (found == days_.end()) return nullptr;
    const Day& day = found->second;
    return when >= day.start && when < day.start + daySeconds ? &day : nullptr;
  }

  // A day is kept when its midnight and its last second have the offset of
  // the time converted: no change of offset inside it.
  void learnDay(std::time_t when, const std::tm& local) {
    offset_ = local.tm_gmtoff;
    Day day;
    day.start = when - (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
    std::tm last{};
    const std::time_t end = day.start + daySeconds - 1;
    if (::localtime_r(&day.start, &day.midnight) == nullptr ||
        ::localtime_r(&end, &last) == nullptr)
      return;
    const bool sameDay = day.midnight.tm_mday == local.tm_mday && last.tm_mday == local.tm_mday &&
                         day.midnight.tm_hour == 0 && day.midnight.tm_min == 0 &&
                         day.midnight.tm_sec == 0 && last.tm_hour == 23 && last.tm_min == 59 &&
                         last.tm_sec == 59;
    if (sameDay && day.midnight.tm_gmtoff == offset_ && last.tm_gmtoff == offset_) {
      days_[dayNumber(when)] = day;
    }
  }

  std::time_t converted_ = -1;
  std::tm local_{};
  long offset_ = 0;
  std::unordered_map<long, Day> days_;
};

}  // namespace quorin::host
