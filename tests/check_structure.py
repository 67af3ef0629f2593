"""Checks the structure that ARCHITECTURE.md describes, so that it stays true:

    python3 tests/check_structure.py includes   # what may include what
    python3 tests/check_structure.py services   # every service begins with its entry mark
"""

import pathlib
import re
import sys

SRC = pathlib.Path(__file__).parents[1] / "src"

LOGIC_PARTS = {"config", "expiry", "gamelist"}
SERVICES = "runtime"

# What a file of each place may include (besides its own place's files and
# the standard library; POSIX headers only in the host and the executables).
ALLOWED = {
    "run": LOGIC_PARTS | {"runlog", "core", SERVICES},
    "config": LOGIC_PARTS | {"runlog", "core", SERVICES},
    "expiry": LOGIC_PARTS | {"runlog", "core", SERVICES},
    "gamelist": LOGIC_PARTS | {"runlog", "core", SERVICES},
    "runlog": {"core", SERVICES},
    "core": {SERVICES},
    SERVICES: {"runtime/dos"},
    "runtime/dos": set(),
    "runtime/host": {"runtime/dos"},
    "shell": {"runtime/dos"},
}
# The executables' own files start the host (main) or read the command line
# with the platform's parser (arguments).
EXECUTABLES = {"run/main.cpp", "run/arguments.cpp", "shell/main.cpp"}
# The platform's own headers, which only the host and the executables' files
# include: the C and C++ standard headers are everyone's.
POSIX_HEADER = re.compile(r"#include <(sys/.*|unistd|fcntl|getopt|dirent|pthread|termios|poll"
                          r"|signal|spawn|pwd|grp|sched|syslog|dlfcn|semaphore)(\.h)?>")


def place_of(relative):
    """The place a file under src/ (or an included path) belongs to."""
    parts = pathlib.PurePosixPath(relative).parts
    if parts[0] == "runtime" and len(parts) > 2:
        return f"runtime/{parts[1]}"
    return parts[0]


def include_faults():
    faults = []
    for path in sorted(SRC.rglob("*")):
        if path.suffix not in {".cpp", ".h"}:
            continue
        relative = path.relative_to(SRC).as_posix()
        mine = place_of(relative)
        for number, line in enumerate(path.read_text().splitlines(), 1):
            if POSIX_HEADER.match(line) and mine != "runtime/host" and relative not in EXECUTABLES:
                faults.append(f"src/{relative}:{number}: {mine} may not include {line[9:]}")
            match = re.match(r'#include "([^"]+)"', line)
            if not match:
                continue
            theirs = place_of(match.group(1))
            if theirs == mine or theirs in ALLOWED[mine]:
                continue
            if relative in EXECUTABLES and theirs == "runtime/host":
                continue
            faults.append(f"src/{relative}:{number}: {mine} may not include {match.group(1)}")
    return faults


# Public functions of a service group that are no services the logic calls
# (start-up and end routines, answers that cannot fail): they need no mark.
UNMARKED = {
    "startFiles", "startConsole", "suspendConsole", "resumeConsole", "restoreConsole",
    "attributeOf", "consoleState", "setTextStorageSize", "textStorageInUse", "startText",
    "intToReal", "compareReals",
}
MARK = "QUORIN_SERVICE_ENTRY;"


def service_faults():
    faults = []
    for group in ["files", "commands", "console", "text"]:
        header = (SRC / SERVICES / f"{group}.h").read_text()
        declared = set(re.findall(r"\b(\w+)\([^()]*\)(?:\s*noexcept)?;", header))
        source = (SRC / SERVICES / f"{group}.cpp").read_text()
        public = source.split("}  // namespace\n", 1)[-1]  # after the file's own helpers
        for match in re.finditer(r"^(?:\[\[noreturn\]\] )?[\w:<>&*, ]+? (\w+)\(([^;{]*)\)\s*\{\n",
                                 public, re.M):
            name = match.group(1)
            if name not in declared or name in UNMARKED:
                continue
            body = public[match.end():public.find("\n}\n", match.end())]
            mark = body.find(MARK)
            raised = body.find("raise")
            line = public[:match.start()].count("\n") + source.count("\n") - public.count("\n") + 1
            if mark < 0:
                faults.append(f"src/runtime/{group}.cpp:{line}: the service {name} has no {MARK}")
            elif 0 <= raised < mark:
                faults.append(f"src/runtime/{group}.cpp:{line}: {name} may raise before its mark")
    return faults


def main():
    faults = include_faults() if sys.argv[1:] == ["includes"] else service_faults()
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
