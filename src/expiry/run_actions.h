// What a run does with the expiry pass's decisions.
#pragma once

#include "expiry/expiry_pass.h"

namespace quorin {

// The run logs, deletes, keeps the record of pending strikes and tells of
// a skipped game.
class RunActions : public PassActions {
 public:
  // verbose: each deletion is told on standard error, with its strike.
  explicit RunActions(bool verbose) : verbose_(verbose) {}
  void starting(RunState& run) override;
  void announced(const Text& nameField) override;
  bool remove(RunState& run, const Text& dottedName, const Text& path) override;
  void removed(const Text& nameField, const GameFate& fate, bool twinAnswers,
               const StruckLine& struck) override;
  void skipped(const Text& nameField, const GameFate*, const RaisedError& error) override;

 private:
  bool verbose_;
};

}  // namespace quorin
