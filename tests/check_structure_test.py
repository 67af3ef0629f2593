"""Each fault the structure checks are there to catch, planted in a copy of the
sources, is caught; the sources as they are pass.

    python3 tests/check_structure_test.py
"""

import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
CHECK = HERE / "check_structure.py"
SRC = HERE.parent / "src"


def append(path, line):
    return lambda src: (src / path).write_text((src / path).read_text() + line + "\n")


def insert_after_pragma(path, line):
    def plant(src):
        text = (src / path).read_text()
        (src / path).write_text(text.replace("#pragma once\n", f"#pragma once\n{line}\n", 1))
    return plant


def unmark_first(path):
    def plant(src):
        text = (src / path).read_text()
        (src / path).write_text(text.replace("  QUORIN_SERVICE_ENTRY;\n", "", 1))
    return plant


def both(*plants):
    return lambda src: [plant(src) for plant in plants]


# (what is planted, the rule that must catch it, what its report names)
FAULTS = [
    (append("expiry/listing.cpp", "#include <runtime/host/host_dos.h>"), "includes",
     "runtime/host/host_dos.h"),
    (append("config/config.cpp", '#  include "runtime/host/host_dos.h"'), "includes",
     "runtime/host/host_dos.h"),
    (append("gamelist/game_list.cpp", "#include <glob.h>"), "includes", "glob.h"),
    (append("expiry/listing.cpp", "#include <nlohmann/json.hpp>"), "includes",
     "nlohmann/json.hpp"),
    (both(insert_after_pragma("expiry/day_key.h", '#include "gamelist/game_list.h"'),
          insert_after_pragma("gamelist/game_list.h", '#include "expiry/day_key.h"')),
     "includes", "an include cycle"),
    (append("run/preview.cpp", '#include "run/run_once.h"'), "includes", "run/run_once.h"),
    (unmark_first("runtime/clock_text.cpp"), "services", "clock_text.cpp"),
    (unmark_first("runtime/read_number.cpp"), "services", "read_number.cpp"),
]


def check(rule, src):
    return subprocess.run([sys.executable, str(CHECK), rule, str(src)], capture_output=True,
                          text=True, timeout=60)


class PlantedFaults(unittest.TestCase):
    def test_the_sources_as_they_are_pass(self):
        for rule in ["includes", "services"]:
            result = check(rule, SRC)
            self.assertEqual(result.returncode, 0, result.stdout)

    def test_each_planted_fault_is_caught(self):
        for plant, rule, named in FAULTS:
            with tempfile.TemporaryDirectory() as scratch:
                src = pathlib.Path(scratch) / "src"
                shutil.copytree(SRC, src)
                plant(src)
                result = check(rule, src)
                self.assertEqual(result.returncode, 1, (named, result.stdout))
                self.assertIn(named, result.stdout)


if __name__ == "__main__":
    unittest.main()
