"""The PEP 517 build backend of velmarin, standard library only, so that pip
needs no package index: it builds the module with the project's CMake build
and packs one wheel for the stable ABI. The hooks run in the checkout (pip
builds a local folder in place), which is the working directory."""

import pathlib

from . import cmake, project, wheel
from .failure import BuildFailure

# What the wheel holds beside the module: (files of the checkout, their folder in the wheel).
PACKAGE = (
    ("python/velmarin_validate/*.py", "velmarin_validate"),
    ("examples/sample/*.xml", "velmarin_validate/sample"),
)
# Installed as commands: data scripts, whose first line pip points at the
# environment's interpreter. The wrapper pip writes for an entry point would
# import modules before the command's own first lines run.
SCRIPTS = ("python/velmarin-validate",)


def get_requires_for_build_wheel(config_settings=None):
    return []


def metadata_files(root, meta):
    info = project.dist_info(meta)
    return {
        f"{info}/METADATA": (project.metadata_text(root, meta).encode("utf-8"), 0o644),
        f"{info}/WHEEL": (project.wheel_text().encode("utf-8"), 0o644),
    }


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    """The wheel's .dist-info without building the module."""
    root = pathlib.Path.cwd()
    meta = project.read(root)
    for name, (data, _) in metadata_files(root, meta).items():
        path = pathlib.Path(metadata_directory, name)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    return project.dist_info(meta)


def with_python_line(script):
    """The script with `#!python` as its first line, which pip rewrites on install."""
    first, newline, rest = script.partition(b"\n")
    return b"#!python\n" + (rest if first.startswith(b"#!") else first + newline + rest)


def source_files(root, meta):
    """The package and the commands, read before the build so that a missing
    one fails at once."""
    files = {}
    for pattern, folder in PACKAGE:
        paths = sorted(root.glob(pattern))
        if not paths:
            raise BuildFailure(f"no file matches {pattern} in {root}")
        files.update({f"{folder}/{p.name}": (p.read_bytes(), 0o644) for p in paths})
    for script in SCRIPTS:
        path = root / script
        if not path.is_file():
            raise BuildFailure(f"{path} is missing")
        files[f"{project.data_dir(meta)}/scripts/{path.name}"] = (with_python_line(path.read_bytes()), 0o755)
    return files


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    root = pathlib.Path.cwd()
    meta = project.read(root)
    files = source_files(root, meta)
    module = cmake.build(root)
    files[module.name] = (module.read_bytes(), 0o755)
    files.update(metadata_files(root, meta))
    name = project.wheel_name(meta)
    wheel.write(pathlib.Path(wheel_directory, name), files, project.dist_info(meta))
    return name
