"""Checks the structure that ARCHITECTURE.md describes, so that it stays true:

    python3 tests/check_structure.py includes [SRC]   # what may include what
    python3 tests/check_structure.py services [SRC]   # every service begins with its entry mark

SRC is the source folder to check (src/ of this checkout when not given).
"""

import pathlib
import re
import sys

RUN_STEPS = {"config", "expiry", "gamelist", "guard"}
SERVICES = "runtime"

# What a file of each place may include (besides its own place's files and
# the standard library; the platform's headers only in the host and the
# executables).
ALLOWED = {
    "run": RUN_STEPS | {"runlog", "core", SERVICES},
    "config": RUN_STEPS | {"runlog", "core", SERVICES},
    "expiry": RUN_STEPS | {"runlog", "core", SERVICES},
    "gamelist": RUN_STEPS | {"runlog", "core", SERVICES},
    "guard": RUN_STEPS | {"runlog", "core", SERVICES},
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
# The run's steps in order are the quorin executable's alone.
ONLY_MAIN = {"run/run_once.h": {"run/main.cpp", "run/run_once.cpp"}}
# The headers of the C++ standard library (and the C library's, in their
# C++ form) that every file may include; any other header in angle brackets
# that is no file of the project is the platform's.
STANDARD = set("""
    algorithm any array atomic bit bitset cassert cctype cerrno cfloat charconv chrono cinttypes
    climits clocale cmath compare concepts condition_variable csetjmp csignal cstdarg cstddef
    cstdint cstdio cstdlib cstring ctime cwchar cwctype deque exception filesystem format
    forward_list fstream functional initializer_list iomanip ios iosfwd iostream istream iterator
    limits list locale map memory mutex new numbers numeric optional ostream queue random ranges
    ratio regex set source_location span sstream stack stdexcept stop_token streambuf string
    string_view system_error thread tuple type_traits typeinfo unordered_map unordered_set utility
    variant vector version
""".split())
# The well-kept libraries the build depends on, each header with the places
# that may include it: the JSON form of the reports is the sequence's own.
LIBRARIES = {"nlohmann/json.hpp": {"run"}}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def place_of(relative):
    """The place a file under src/ (or an included path) belongs to."""
    parts = pathlib.PurePosixPath(relative).parts
    if parts[0] == "runtime" and len(parts) > 2:
        return f"runtime/{parts[1]}"
    return parts[0]


def sources(src):
    return [path for path in sorted(src.rglob("*")) if path.suffix in {".cpp", ".h"}]


def includes_of(src, path):
    """Each include of a file: its line, whether it is the project's, and the path."""
    for number, line in enumerate(path.read_text().splitlines(), 1):
        match = INCLUDE.match(line)
        if match:
            bracket, included = match.groups()
            own = bracket == '"' or (src / included).exists()
            yield number, own, included


def include_faults(src):
    faults = []
    graph = {}
    for path in sources(src):
        relative = path.relative_to(src).as_posix()
        mine = place_of(relative)
        platform_allowed = mine == "runtime/host" or relative in EXECUTABLES
        graph[relative] = set()
        for number, own, included in includes_of(src, path):
            where = f"src/{relative}:{number}: {mine} may not include {included}"
            if not own:
                library = mine in LIBRARIES.get(included, set())
                if included not in STANDARD and not platform_allowed and not library:
                    faults.append(where)
                continue
            graph[relative].add(included)
            if included in ONLY_MAIN and relative not in ONLY_MAIN[included]:
                faults.append(where)
            theirs = place_of(included)
            if theirs == mine or theirs in ALLOWED.get(mine, set()):
                continue
            if relative in EXECUTABLES and theirs == "runtime/host":
                continue
            faults.append(where)
    return faults + cycle_faults(graph)


def cycle_faults(graph):
    """Includes that lead back to the file that made them: every include points down."""
    faults = []
    for start in sorted(graph):
        seen, way = set(), [(start, [start])]
        while way:
            at, trail = way.pop()
            for included in sorted(graph.get(at, ())):
                if included == start:
                    faults.append("src/" + " -> ".join(trail + [included]) + ": an include cycle")
                    way.clear()
                    break
                if included not in seen:
                    seen.add(included)
                    way.append((included, trail + [included]))
    return faults


# Public functions of a service group that are no services the logic calls
# (start-up and end routines, answers that cannot fail): they need no mark.
UNMARKED = {
    "startFiles", "startConsole", "suspendConsole", "resumeConsole", "restoreConsole",
    "attributeOf", "consoleState", "setTextStorageSize", "textStorageInUse", "startText",
    "intToReal", "compareReals",
}
MARK = "QUORIN_SERVICE_ENTRY;"
GROUPS = ["files", "commands", "console", "text", "safety"]
DEFINITION = re.compile(r"^(?:\[\[noreturn\]\] )?[\w:<>&*, ]+? (\w+)\(([^;{]*)\)\s*\{\n", re.M)


def service_faults(src):
    faults = []
    declared = set()
    for group in GROUPS:
        header = (src / SERVICES / f"{group}.h").read_text()
        declared |= set(re.findall(r"\b(\w+)\([^()]*\)(?:\s*noexcept)?;", header))
    # Every source of the services, whichever of them defines a service.
    for path in sorted((src / SERVICES).glob("*.cpp")):
        source = path.read_text()
        for match in DEFINITION.finditer(source):
            name = match.group(1)
            if name not in declared or name in UNMARKED or in_unnamed_namespace(source, match):
                continue
            body = source[match.end():source.find("\n}\n", match.end())]
            mark = body.find(MARK)
            raised = body.find("raise")
            line = source[:match.start()].count("\n") + 1
            where = f"src/{SERVICES}/{path.name}:{line}"
            if mark < 0:
                faults.append(f"{where}: the service {name} has no {MARK}")
            elif 0 <= raised < mark:
                faults.append(f"{where}: {name} may raise before its mark")
    return faults


def in_unnamed_namespace(source, match):
    """Whether a definition is one of its file's own helpers."""
    before = source[:match.start()]
    return before.count("namespace {\n") > before.count("}  // namespace\n")


def main():
    rule = sys.argv[1]
    src = pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else pathlib.Path(__file__).parents[1] / "src"
    faults = include_faults(src) if rule == "includes" else service_faults(src)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
