#include "gamelist/game_list.h"

#include "runtime/files.h"

namespace quorin {

void loadGameList(RunState& run) {
  ListTable& list = run.list;
  openFile("I", workFile, run.config.listFilePath);
  Text line;
  while (atEndOfFile(workFile) == 0) {
    readLine(workFile, line);
    list.count = list.count + 1;
    assignText(line, slotOf(list.lines, list.count));
  }
  closeFile(workFile);
}

void strikeFirstLineNaming(ListTable& list, const Text& dottedName) {
  const auto count = static_cast<std::size_t>(realToInt(list.count));
  const std::size_t line = list.strikeIndex.firstLineHolding(dottedName.view(), list.lines, count);
  if (line != 0) assignText(Text(), list.lines[line]);
}

void rewriteGameList(RunState& run) {
  ListTable& list = run.list;
  openFile("O", workFile, run.config.listFilePath);
  for (Real i = 1; compareReals(i, list.count) != Ordering::greater; i = i + 1) {
    const Text& line = slotOf(list.lines, i);
    if (!line.empty()) writeLine(workFile, line);
  }
  closeFile(workFile);
}

}  // namespace quorin
