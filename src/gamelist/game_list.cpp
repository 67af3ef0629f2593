// The game list: loaded whole before the expiry pass, struck in memory,
// written back after it without the struck and the empty lines.
#include <memory>

#include "gamelist/list_index.h"
#include "run/run_state.h"
#include "run/run_steps.h"
#include "runtime/files.h"

namespace quorin {
namespace {

std::unique_ptr<ListIndex> listIndex;

}  // namespace

void loadGameList() {
  ListTable& list = runState().list;
  listIndex.reset();
  openFile("I", workFile, runState().config.listFilePath);
  Text line;
  while (atEndOfFile(workFile) == 0) {
    readLine(workFile, line);
    list.count = list.count + 1;
    assignText(line, slotOf(list.lines, list.count));
  }
  closeFile(workFile);
}

void strikeFirstLineNaming(const Text& dottedName) {
  ListTable& list = runState().list;
  // Built at the first strike: a run that deletes nothing never needs it.
  if (!listIndex) {
    listIndex =
        std::make_unique<ListIndex>(list.lines, static_cast<std::size_t>(realToInt(list.count)));
  }
  const std::size_t line = listIndex->firstLineHolding(dottedName.view());
  if (line != 0) assignText(Text(), list.lines[line]);
}

void rewriteGameList() {
  ListTable& list = runState().list;
  openFile("O", workFile, runState().config.listFilePath);
  for (Real i = 1; compareReals(i, list.count) != Ordering::greater; i = i + 1) {
    const Text& line = slotOf(list.lines, i);
    if (!line.empty()) writeLine(workFile, line);
  }
  closeFile(workFile);
  listIndex.reset();
}

}  // namespace quorin
