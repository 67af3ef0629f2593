"""The system call filter of the example unit, applied to a process as
systemd would apply its deny part: the calls it refuses fail with EPERM.

    refused = refused_calls(UNIT)        # names, from the unit's SystemCallFilter= lines
    apply_filter(numbers_of(refused))    # in the process that is to run under it
"""

import ctypes
import pathlib
import re
import shutil
import struct
import subprocess

UNIT = pathlib.Path(__file__).parents[2] / "examples" / "systemd" / "quorin.service"
UNISTD = pathlib.Path("/usr/include/x86_64-linux-gnu/asm/unistd_64.h")


def available():
    return shutil.which("systemd-analyze") is not None and UNISTD.exists()


def groups():
    """Each @group of systemd-analyze with its members (calls and groups)."""
    listed = subprocess.run(["systemd-analyze", "syscall-filter", "--no-pager"],
                            capture_output=True, text=True, check=True).stdout
    found, current = {}, None
    for line in listed.splitlines():
        if line.startswith("@"):
            current = found.setdefault(line.split()[0], [])
        elif current is not None and line.strip() and not line.strip().startswith("#"):
            current.append(line.split()[0])
    return found


def expand(names, known):
    calls = set()
    for name in names:
        calls |= expand(known.get(name, []), known) if name.startswith("@") else {name}
    return calls


def refused_calls(unit=UNIT):
    """The calls the unit's filter refuses: each ~ line adds, a later allow line takes back."""
    known, refused, first = groups(), set(), True
    for line in unit.read_text().splitlines():
        if not line.startswith("SystemCallFilter="):
            continue
        value = line.split("=", 1)[1].strip()
        if first:  # the allow list that sets the default; refused here: what it leaves out
            first = False
            if not value.startswith("~"):
                continue
        if value.startswith("~"):
            refused |= expand(value[1:].split(), known)
        else:
            refused -= expand(value.split(), known)
    return refused


def numbers_of(names):
    numbers = dict(re.findall(r"#define __NR_(\w+) (\d+)", UNISTD.read_text()))
    return sorted(int(numbers[name]) for name in names if name in numbers)


def apply_filter(numbers):
    """Installs a seccomp filter that fails each of the calls with EPERM."""
    ld_arch, ld_nr = struct.pack("HBBI", 0x20, 0, 0, 4), struct.pack("HBBI", 0x20, 0, 0, 0)
    allow = struct.pack("HBBI", 0x06, 0, 0, 0x7FFF0000)
    deny = struct.pack("HBBI", 0x06, 0, 0, 0x00050000 | 1)  # SECCOMP_RET_ERRNO | EPERM
    count = len(numbers)
    program = [ld_arch, struct.pack("HBBI", 0x15, 1, 0, 0xC000003E), allow, ld_nr]
    program += [struct.pack("HBBI", 0x15, count - i, 0, number) for i, number in enumerate(numbers)]
    program += [allow, deny]
    code = b"".join(program)
    buffer = ctypes.create_string_buffer(code, len(code))

    class Program(ctypes.Structure):
        _fields_ = [("len", ctypes.c_ushort), ("filter", ctypes.c_void_p)]

    libc = ctypes.CDLL(None, use_errno=True)
    fprog = Program(len(program), ctypes.cast(buffer, ctypes.c_void_p))
    if libc.prctl(38, 1, 0, 0, 0) != 0:  # PR_SET_NO_NEW_PRIVS
        raise OSError(ctypes.get_errno(), "no_new_privs")
    if libc.prctl(22, 2, ctypes.byref(fprog), 0, 0) != 0:  # PR_SET_SECCOMP, filter
        raise OSError(ctypes.get_errno(), "seccomp")
