// The date and the time of day as texts of fixed form.
#include <optional>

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

// "mm-dd-yyyy".
void putDate(char* out, const dos::Date& date) {
  putTwoDigits(out, date.month);
  out[2] = '-';
  putTwoDigits(out + 3, date.day);
  out[5] = '-';
  putTwoDigits(out + 6, date.year < 2000 ? 19 : 20);
  putTwoDigits(out + 8, date.year % 100);
}

// The time rounded to the nearest second, the carry running upward; the
// hour is not wrapped, so the last half second of the day reads 24:00:00.
dos::Time roundedToSecond(dos::Time time) {
  if (time.hundredths >= 50) ++time.second;
  if (time.second == 60) time.second = 0, ++time.minute;
  if (time.minute == 60) time.minute = 0, ++time.hour;
  time.hundredths = 0;
  return time;
}

// "hh:mm:ss" of a rounded time.
void putTime(char* out, const dos::Time& time) {
  putTwoDigits(out, time.hour);
  out[2] = ':';
  putTwoDigits(out + 3, time.minute);
  out[5] = ':';
  putTwoDigits(out + 6, time.second);
}

bool sameStamp(const dos::Date& date, const dos::Time& time, const dos::DateTime& other) {
  return date.day == other.date.day && date.month == other.date.month &&
         date.year == other.date.year && time.second == other.time.second &&
         time.minute == other.time.minute && time.hour == other.time.hour;
}

}  // namespace

Text dateText() {
  QUORIN_SERVICE_ENTRY;
  char out[10];
  putDate(out, dos::machine().date());
  return Text(std::string_view(out, sizeof out));
}

Text timeText() {
  QUORIN_SERVICE_ENTRY;
  char out[8];
  putTime(out, roundedToSecond(dos::machine().time()));
  return Text(std::string_view(out, sizeof out));
}

std::string_view clockStamp() {
  QUORIN_SERVICE_ENTRY;
  // A run writes thousands of lines a second: the text is made again only
  // when the second (as rounded) or the date has changed since the last.
  static char out[19];
  static std::optional<dos::DateTime> made;
  const dos::DateTime now = dos::machine().dateTime();
  const dos::Time time = roundedToSecond(now.time);
  if (made && sameStamp(now.date, time, *made)) return {out, sizeof out};
  putTime(out, time);
  out[8] = ' ';
  putDate(out + 9, now.date);
  made = dos::DateTime{now.date, time};
  return {out, sizeof out};
}

}  // namespace quorin
