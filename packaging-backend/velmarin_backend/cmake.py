"""Builds the module with the project's own CMake build, in the build tree
scripts/build.sh makes, so that a tree built already is only checked."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from .failure import BuildFailure, missing

# scripts/build.sh configures with these (tests/python/test_wheel.py holds the two together).
GENERATOR = "Ninja"
CACHE = {"CMAKE_BUILD_TYPE": "Release", "Python3_EXECUTABLE": "/usr/bin/python3"}
TARGET = "velmarin"
MODULE = "python/velmarin.abi3.so"  # where the target lands in the build tree
LOG = "wheel.log"

# What CMake's or the compiler's output says is missing, and the name the
# failure gives it ({1}: the pattern's first group). The first match counts.
# CMake wraps its messages, so words are apart by any white space. A missing
# header other than Python.h is not named: it may be the project's own fault.
MISSING = [
    (r"No\s+CMAKE_CXX_COMPILER\s+could\s+be\s+found", "a C++ compiler (c++)"),
    (r"Could\s+not\s+find\s+compiler\s+set\s+in\s+environment\s+variable\s+CXX:\s+(\S+?)\.?\s", "the C++ compiler {1}"),
    (r'unable\s+to\s+find\s+a\s+build\s+program\s+corresponding\s+to\s+"Ninja"', "ninja"),
    (r"Could\s+NOT\s+find\s+Python3\s+\(missing:[^)]*Python3_INCLUDE_DIRS", "the Python headers (Python.h)"),
    (r"Could\s+NOT\s+find\s+PkgConfig\b", "pkg-config"),
    (r"Could\s+NOT\s+find\s+(\w+)", "the library {1}"),
    (r'Could\s+not\s+find\s+a\s+package\s+configuration\s+file\s+provided\s+by\s+"([^"]+)"', "the library {1}"),
    (r"Package\s+'([^']+)',\s+required\s+by\s+'[^']*',\s+not\s+found", "the library {1}"),
    (r"No\s+package\s+'([^']+)'\s+found", "the library {1}"),
    (r"fatal\s+error:\s+Python\.h:\s+No\s+such\s+file", "the Python headers (Python.h)"),
]


def what_is_missing(output):
    """The name of what the build's output says is missing, or None."""
    for pattern, name in MISSING:
        found = re.search(pattern, output)
        if found:
            return name.format(found.group(0), *found.groups())
    return None


def build_dir(root):
    """The checkout's build/, or VELMARIN_BUILD_DIR as for the tests."""
    return pathlib.Path(root, os.environ.get("VELMARIN_BUILD_DIR") or "build").resolve()


def cache_entries(tree):
    """The CMake cache of tree as {name: value}, empty when there is none."""
    try:
        text = (tree / "CMakeCache.txt").read_text(encoding="utf-8", errors="replace")
    except FileNotFoundError:
        return {}
    found = re.findall(r"^([A-Za-z_][\w.-]*):[A-Z]+=(.*)$", text, re.MULTILINE)
    return dict(found)


def configured(root, tree):
    """True when tree was configured from root with scripts/build.sh's flags
    and its configure finished: ninja then runs CMake again itself if a
    CMakeLists.txt has changed. A tree of another generator fails, as a
    configure cannot change a tree's generator."""
    cache = cache_entries(tree)
    if not cache:
        return False
    if cache.get("CMAKE_GENERATOR") != GENERATOR:
        raise BuildFailure(f"{tree} was configured with the generator {cache.get('CMAKE_GENERATOR')!r}, "
                           f"not {GENERATOR}: remove it, and it is made again")
    same_source = pathlib.Path(cache.get("CMAKE_HOME_DIRECTORY", "")).resolve() == pathlib.Path(root).resolve()
    flags = all(cache.get(name) == value for name, value in CACHE.items())
    return same_source and flags and (tree / "build.ninja").exists()


def check_tools():
    """The tools every build runs; CMake names the rest (compiler, libraries)."""
    if not shutil.which("cmake"):
        raise missing("cmake")
    if not (shutil.which("ninja") or shutil.which("ninja-build")):
        raise missing("ninja")


def check_python_headers():
    """The headers of the interpreter the build is configured with: CMake's
    own message for their absence names the interpreter as well."""
    python = CACHE["Python3_EXECUTABLE"]
    if not os.access(python, os.X_OK):
        raise missing(f"python3 ({python})")
    include = subprocess.run([python, "-c", "import sysconfig; print(sysconfig.get_path('include'))"],
                             capture_output=True, text=True, stdin=subprocess.DEVNULL).stdout.strip()
    if not include or not (pathlib.Path(include) / "Python.h").exists():
        raise missing("the Python headers (Python.h)")


def run(command, log_path, step):
    """Runs one step with its output appended to the log; on failure, one line
    naming what is missing where the output says so, else the log's last lines
    and a line naming the step and the log."""
    with open(log_path, "ab") as log:
        log.write(f"$ {' '.join(map(str, command))}\n".encode())
        log.flush()
        done = subprocess.run(command, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    if done.returncode == 0:
        return
    output = log_path.read_text(encoding="utf-8", errors="replace")
    thing = what_is_missing(output)
    if thing:
        raise missing(thing)
    print("\n".join(output.splitlines()[-30:]), file=sys.stderr)
    raise BuildFailure(f"the {step} failed (full log: {log_path})")


def build(root):
    """Configures the build tree where it is not configured yet, builds the
    module target into it and gives the module's path."""
    check_tools()
    tree = build_dir(root)
    tree.mkdir(parents=True, exist_ok=True)
    log_path = tree / LOG
    log_path.write_bytes(b"")
    print(f"Building the module {TARGET} in {tree} (log: {log_path}) ...", file=sys.stderr)
    if not configured(root, tree):
        check_python_headers()
        flags = [f"-D{name}={value}" for name, value in CACHE.items()]
        run(["cmake", "-S", root, "-B", tree, "-G", GENERATOR, *flags], log_path, "configure")
    jobs = len(os.sched_getaffinity(0))
    run(["cmake", "--build", tree, "-j", str(jobs), "--target", TARGET], log_path, "build")
    return tree / MODULE
