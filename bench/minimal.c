/* The floor: only the work the job needs. One readdir, one unlinkat per
 * expired game, one pass over the list with a hash set of the struck names,
 * a new list written, synced and renamed, one log append.
 *   minimal [-r] FOLDER
 * With -r, also the system calls that QUORIN's job requires beyond that:
 * a stat of every listed game (the listing shows its size and date), and
 * for each deletion a stat (a read-only game is refused), its log line
 * and its line in the record of pending strikes written out before the
 * unlink. */
#define _GNU_SOURCE
#include <ctype.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static long days(long y, long m, long d) {
  y -= m <= 2;
  const long era = y / 400, yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy;
}

#define SLOTS (1 << 18)
static char names[SLOTS][13];

static unsigned long hash(const char* s, size_t n) {
  unsigned long h = 1469598103934665603UL;
  for (size_t i = 0; i < n; ++i) h = (h ^ (unsigned char)s[i]) * 1099511628211UL;
  return h;
}
static void add(const char* name) {
  unsigned long h = hash(name, 12) & (SLOTS - 1);
  while (names[h][0]) h = (h + 1) & (SLOTS - 1);
  memcpy(names[h], name, 12);
}
static int holds(const char* line, size_t n) { /* a 12-character name at any dot */
  for (const char* dot = memchr(line, '.', n); dot;
       dot = memchr(dot + 1, '.', n - (dot + 1 - line))) {
    if (dot - line < 8 || dot + 4 > line + n) continue;
    unsigned long h = hash(dot - 8, 12) & (SLOTS - 1);
    for (; names[h][0]; h = (h + 1) & (SLOTS - 1)) {
      if (memcmp(names[h], dot - 8, 12) == 0) {
        names[h][12] = 1;
        return 1;
      }
    }
  }
  return 0;
}

int main(int argc, char** argv) {
  const int required = argc == 3 && strcmp(argv[1], "-r") == 0;
  if (argc != 2 + required || chdir(argv[1 + required]) != 0) return 2;
  const time_t now = time(NULL);
  struct tm t;
  localtime_r(&now, &t);
  const long today = days(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%H:%M:%S %m-%d-%Y", &t);
  static char log[1 << 22];
  size_t logged = (size_t)snprintf(log, sizeof log, "Start Run %s\r\n", stamp);
  const int games = open("games", O_RDONLY | O_DIRECTORY);
  const int logFile = open("QUORIN.LOG", O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (required) { /* the start line out first: the deletion lines follow it one by one */
    if (write(logFile, log, logged) != (ssize_t)logged) return 1;
    logged = 0;
  }
  struct stat seen;
  int pending = -1;
  DIR* dir = fdopendir(dup(games));
  for (struct dirent* e; (e = readdir(dir));) {
    const size_t n = strlen(e->d_name);
    if (n != 12 || e->d_name[8] != '.' || strcasecmp(e->d_name + 9, "GAM") != 0) continue;
    if (required && fstatat(games, e->d_name, &seen, 0) != 0) return 1;
    char up[13];
    for (int i = 0; i < 12; ++i) up[i] = (char)toupper((unsigned char)e->d_name[i]);
    up[12] = 0;
    int ok = 1;
    for (int i = 2; i < 8; ++i) ok &= isdigit((unsigned char)up[i]) != 0;
    const long m = (up[2] - '0') * 10 + up[3] - '0', d = (up[4] - '0') * 10 + up[5] - '0';
    const long y2 = (up[6] - '0') * 10 + up[7] - '0', first = t.tm_year + 1900 - 50;
    const long y = first + ((y2 - first) % 100 + 100) % 100;
    if (ok && m >= 1 && m <= 12 && d >= 1 && d <= 31 && today - days(y, m, d) <= 3) continue;
    const size_t line =
        (size_t)snprintf(log + logged, sizeof log - logged, "Deleting:%.8s GAM%s\r\n", up, stamp);
    if (required) {
      if (fstatat(games, e->d_name, &seen, AT_SYMLINK_NOFOLLOW) != 0) return 1;
      if (write(logFile, log + logged, line) != (ssize_t)line) return 1;
      /* the record of pending strikes: made before the first unlink, a line before each */
      if (pending < 0 && (pending = open("QUORIN.PND", O_WRONLY | O_CREAT | O_EXCL, 0600)) < 0)
        return 1;
      char game[32];
      const int noted = snprintf(game, sizeof game, "Game 12 %s\r\n", e->d_name);
      if (write(pending, game, (size_t)noted) != noted) return 1;
    } else {
      logged += line;
    }
    unlinkat(games, e->d_name, 0);
    add(up);
  }
  closedir(dir);
  FILE* in = fopen("GAMES.LST", "rb");
  FILE* out = fopen("GAMES.LST.new", "wb");
  char* line = NULL;
  size_t size = 0;
  for (ssize_t n; (n = getline(&line, &size, in)) > 0;) {
    size_t k = (size_t)n;
    while (k && (line[k - 1] == '\n' || line[k - 1] == '\r')) --k;
    if (k == 0 || holds(line, k)) continue;
    fwrite(line, 1, k, out);
    fputs("\r\n", out);
  }
  fclose(in);
  fflush(out);
  fsync(fileno(out));
  fclose(out);
  rename("GAMES.LST.new", "GAMES.LST");
  if (pending >= 0) { /* the new list is in place: nothing is pending */
    close(pending);
    unlink("QUORIN.PND");
  }
  logged += (size_t)snprintf(log + logged, sizeof log - logged, "End Run %s\r\n", stamp);
  if (write(logFile, log, logged) < 0) return 1;
  close(logFile);
  return 0;
}
