// The date and the time of day as texts of fixed form.
#include "runtime/call_site.h"
#include "runtime/dos/dos.h"
#include "runtime/text.h"

namespace quorin {
namespace {

char digit(int value) {
  return static_cast<char>('0' + value % 10);
}

void putTwoDigits(char* at, int value) {
  at[0] = digit(value / 10);
  at[1] = digit(value);
}

}  // namespace

Text dateText() {
  QUORIN_SERVICE_ENTRY;
  const dos::Date date = dos::machine().date();
  char out[10] = {'0', '0', '-', '0', '0', '-', '1', '9', '0', '0'};
  putTwoDigits(out, date.month);
  putTwoDigits(out + 3, date.day);
  putTwoDigits(out + 6, date.year < 2000 ? 19 : 20);
  putTwoDigits(out + 8, date.year % 100);
  return Text(std::string_view(out, sizeof out));
}

Text timeText() {
  QUORIN_SERVICE_ENTRY;
  dos::Time time = dos::machine().time();
  // Rounded to the nearest second, the carry running upward; the hour is
  // not wrapped, so the last half second of the day reads 24:00:00.
  if (time.hundredths >= 50) ++time.second;
  if (time.second == 60) time.second = 0, ++time.minute;
  if (time.minute == 60) time.minute = 0, ++time.hour;
  char out[8] = {'0', '0', ':', '0', '0', ':', '0', '0'};
  putTwoDigits(out, time.hour);
  putTwoDigits(out + 3, time.minute);
  putTwoDigits(out + 6, time.second);
  return Text(std::string_view(out, sizeof out));
}

}  // namespace quorin
