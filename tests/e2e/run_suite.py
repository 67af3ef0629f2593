"""Runs one suite of the end-to-end tests: python3 run_suite.py end_to_end|terminal.

The terminal suite needs tmux. QUORIN_SKIP_TERMINAL_TESTS=1 skips it, tmux
or not: it then exits with 77, which CTest reports as skipped. Without tmux
(and without that setting) the suite fails and says how to install it.
"""

import os
import shutil
import sys
import unittest

SKIPPED = 77


def main():
    suite = sys.argv[1]
    if suite == "terminal" and os.environ.get("QUORIN_SKIP_TERMINAL_TESTS") == "1":
        print("terminal tests skipped (QUORIN_SKIP_TERMINAL_TESTS=1)")
        return SKIPPED
    if suite == "terminal" and not shutil.which("tmux"):
        print("the terminal tests need tmux: install it (apt-get install tmux), "
              "or set QUORIN_SKIP_TERMINAL_TESTS=1 to skip them", file=sys.stderr)
        return 1
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from quorin_e2e import own_lock_folder
    with own_lock_folder():
        program = unittest.main(module=f"test_{suite}", argv=[sys.argv[0], "-v"], exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
