// The steps of a run, each an operation of its own part of the program.
#pragma once

#include "runtime/text.h"

namespace quorin {

// The run log.
void writeStartLine();
void writeDeletionLine(const Text& nameField);
void writeEndLineAndClose();

// The banner.
void showBanner();
void clearBanner();

// The configuration.
void readConfiguration();

// The game directory listing.
void buildGameTable();
void deleteListing();

// Day keys and the expiry pass.
void computeTodayKey();
void expiryPass();
void removeExpiredGame();

// The game list.
void loadGameList();
void strikeFirstLineNaming(const Text& dottedName);
void rewriteGameList();

}  // namespace quorin
