// Local time, converted once for each second it is asked of. Each user keeps
// its own: the clock and a folder's file times would take turns in one.
#pragma once

#include <ctime>

namespace quorin::host {

class LocalTime {
 public:
  const std::tm& of(std::time_t when) {
    if (when != converted_) {
      ::localtime_r(&when, &local_);
      converted_ = when;
    }
    return local_;
  }

 private:
  std::time_t converted_ = -1;
  std::tm local_{};
};

}  // namespace quorin::host
