// The run's guards: what is checked and held before a run changes anything,
// so that no other user steers it and runs that share a folder take turns.
#pragma once

#include "core/run_state.h"

namespace quorin {

// Refuses (75) a working folder, or a QUORIN.CFG, QUORIN.LOG or QUORIN.PND
// in it, that a user other than root and the runner owns or that a group
// or other users may write.
void checkWorkingFolder();
// Holds the working folder for this run alone until it ends: runs in one
// working folder take turns, also when the log was renamed by a rotation
// since the other began (70 after waiting for one that holds it).
void holdWorkingFolder();
// The same without waiting, for the preview: a run at work there is told
// (70, a run started now waiting for it), not waited for, and not shown as
// the stopped run that its record would make it look.
void holdWorkingFolderUnlessAtWork();
// Holds the game folder and the list's folder for this run alone, so that
// runs of other configurations that share one of them wait for this one;
// and the list itself, so that a program that appends to it and honours
// its advisory lock waits until the run has rewritten it.
void holdConfiguredFolders(const RunState& run);

}  // namespace quorin
