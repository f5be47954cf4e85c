"""The project's metadata, read from pyproject.toml's [project] table, and the
names and texts of the wheel made from it."""

import json
import pathlib
import re
import sysconfig

from .failure import BuildFailure

# The stable ABI of CPython 3.10 on: one wheel serves every later version.
PYTHON_TAG, ABI_TAG = "cp310", "abi3"
WANTED = ("name", "version", "description", "readme", "requires-python")

TABLE = re.compile(r"\s*\[\s*([^\]]+?)\s*\]\s*(#.*)?$")
# key = "basic string" on one line: all the [project] keys the backend reads.
STRING_KEY = re.compile(r'\s*([A-Za-z0-9_-]+)\s*=\s*("(?:[^"\\]|\\.)*")\s*(#.*)?$')


def read(root):
    """The [project] keys of WANTED as a dict. pyproject.toml is read with a
    small line parser rather than tomllib, which Python 3.10 lacks; each key
    must be a one-line basic string."""
    text = (pathlib.Path(root) / "pyproject.toml").read_text(encoding="utf-8")
    table, found = None, {}
    for line in text.splitlines():
        header = TABLE.match(line)
        if header:
            table = header.group(1)
            continue
        pair = STRING_KEY.match(line)
        if table == "project" and pair and pair.group(1) in WANTED:
            # A TOML basic string's escapes are JSON's, but for \U (none used here).
            found[pair.group(1)] = json.loads(pair.group(2))
    missing = [key for key in WANTED if key not in found]
    if missing:
        raise BuildFailure(f"pyproject.toml: [project] lacks {', '.join(missing)} as one-line strings")
    if not re.fullmatch(r"[a-z][a-z0-9_]*", found["name"]) or not re.fullmatch(r"\d+(\.\d+)*", found["version"]):
        raise BuildFailure(f"pyproject.toml: unexpected name or version: {found['name']!r} {found['version']!r}")
    return found


def platform_tag():
    """The platform of the running interpreter (linux_x86_64): the module is
    built here, for this machine."""
    return re.sub(r"[-.]", "_", sysconfig.get_platform())


def tag():
    return f"{PYTHON_TAG}-{ABI_TAG}-{platform_tag()}"


def dist_info(meta):
    return f"{meta['name']}-{meta['version']}.dist-info"


def data_dir(meta):
    return f"{meta['name']}-{meta['version']}.data"


def wheel_name(meta):
    return f"{meta['name']}-{meta['version']}-{tag()}.whl"


def metadata_text(root, meta):
    """METADATA (core metadata 2.1): the README is the long description, in
    the body after the headers."""
    readme = (pathlib.Path(root) / meta["readme"]).read_text(encoding="utf-8")
    headers = [
        ("Metadata-Version", "2.1"),
        ("Name", meta["name"]),
        ("Version", meta["version"]),
        ("Summary", meta["description"]),
        ("Requires-Python", meta["requires-python"]),
        ("Description-Content-Type", "text/markdown"),
    ]
    return "".join(f"{k}: {v}\n" for k, v in headers) + "\n" + readme


def wheel_text():
    """WHEEL: the module is platform-specific, so the wheel's root is platlib."""
    return ("Wheel-Version: 1.0\n"
            "Generator: velmarin_backend (packaging-backend/ of the checkout)\n"
            "Root-Is-Purelib: false\n"
            f"Tag: {tag()}\n")
