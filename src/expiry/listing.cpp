// The game directory listing: the command interpreter lists the game files
// into GAMHLD.DIR, and every line that is not a header, a footer or blank
// gives a game name field.
#include "run/run_state.h"
#include "run/run_steps.h"
#include "runtime/commands.h"
#include "runtime/files.h"

namespace quorin {
namespace {

bool isHeaderOrFooter(const Text& line) {
  return findText(line, "Volume") > 0 || findText(line, "bytes") > 0 ||
         findText(line, "Directory") > 0;
}

}  // namespace

void buildGameTable() {
  RunState& run = runState();
  runCommand(joinText(joinText("DIR ", run.config.gameDirPrefix), "*.GAM >GAMHLD.DIR"));
  // Names are matched without regard to case: this is the file the command wrote.
  openFile("i", workFile, "gamhld.dir");
  Text line;
  while (atEndOfFile(workFile) == 0) {
    readLine(workFile, line);
    if (line.empty() || isHeaderOrFooter(line)) continue;
    GameTable& games = run.games;
    games.count = games.count + 1;
    assignText(midText(line, 1, 12), slotOf(games.names, games.count));
  }
  closeFile(workFile);
}

void deleteListing() {
  deleteFiles("GAMHLD.DIR");
}

}  // namespace quorin
