"""pip builds one stable-ABI wheel from the checkout with no package index,
reusing the build tree, and the wheel installs a module that imports from any
folder and the main job as a command."""

import base64
import csv
import hashlib
import importlib.util
import io
import os
import re
import shutil
import stat
import subprocess
import sys
import zipfile

import pytest

from conftest import BUILD, ROOT

PACKAGE = ROOT / "python" / "velmarin_validate"
LAUNCHER = ROOT / "python" / "velmarin-validate"
INSTALLS = "(scripts/install-deps.sh installs it)"


def load_backend():
    """The in-tree backend, imported without writing bytecode into the checkout."""
    sys.path.insert(0, str(ROOT / "packaging-backend"))
    kept, sys.dont_write_bytecode = sys.dont_write_bytecode, True
    try:
        import velmarin_backend
        return velmarin_backend
    finally:
        sys.dont_write_bytecode = kept
        sys.path.remove(str(ROOT / "packaging-backend"))


backend = load_backend()


def clean_env(**changes):
    """An environment without PYTHONPATH or pip configuration, the package index
    and pip's cache off, no bytecode written into the checkout by the backend's
    interpreter."""
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH" and not k.startswith("PIP_")}
    env.update({"PIP_NO_INDEX": "1", "PIP_DISABLE_PIP_VERSION_CHECK": "1", "PIP_CONFIG_FILE": os.devnull,
                "PIP_NO_CACHE_DIR": "1",
                "PYTHONDONTWRITEBYTECODE": "1", "VELMARIN_BUILD_DIR": str(BUILD), **changes})
    return env


def checkout_state():
    """What git sees changed or ignored outside the build tree; None outside a git checkout."""
    if not (ROOT / ".git").exists() or not shutil.which("git"):
        return None
    out = subprocess.run(["git", "-C", str(ROOT), "status", "--porcelain", "--ignored"],
                         capture_output=True, text=True, timeout=60).stdout
    return sorted(line for line in out.splitlines() if not line[3:].startswith("build/"))


def run(command, **options):
    options.setdefault("timeout", 900)  # reused build tree: seconds; sources changed since: a rebuild
    done = subprocess.run(list(map(str, command)), capture_output=True, text=True, **options)
    assert done.returncode == 0, f"{command}\n{done.stdout[-3000:]}\n{done.stderr[-3000:]}"
    return done


@pytest.fixture(scope="module")
def installed(tmp_path_factory):
    """(wheel, venv folder): the wheel pip builds from the checkout into an empty
    folder, installed into a fresh venv of this interpreter."""
    for module in ("venv", "ensurepip"):
        if importlib.util.find_spec(module) is None:
            pytest.skip(f"this Python lacks {module} (on Debian: python3-venv, which scripts/install-deps.sh installs)")
    if not (BUILD / "python" / "velmarin.abi3.so").exists():
        pytest.skip("the module is not built (build/python)")
    base = tmp_path_factory.mktemp("wheel")
    venv, dist = base / "venv", base / "dist"
    before = checkout_state()
    run([sys.executable, "-m", "venv", venv], env=clean_env())
    run([venv / "bin" / "python", "-m", "pip", "wheel", "--no-deps", "-w", dist, ROOT], cwd=base, env=clean_env())
    assert checkout_state() == before, "the build wrote into the checkout outside the build tree"
    wheels = list(dist.iterdir())
    assert len(wheels) == 1, wheels
    run([venv / "bin" / "python", "-m", "pip", "install", "--no-deps", wheels[0]], cwd=base, env=clean_env())
    return wheels[0], venv


def pyproject():
    tomllib = pytest.importorskip("tomllib", reason="tomllib is new in Python 3.11")
    with open(ROOT / "pyproject.toml", "rb") as f:
        return tomllib.load(f)


def test_wheel_holds_the_module_the_package_its_sample_and_the_command(installed):
    wheel, _ = installed
    version = pyproject()["project"]["version"]
    assert wheel.name == f"velmarin-{version}-cp310-abi3-{backend.project.platform_tag()}.whl"
    info, data = f"velmarin-{version}.dist-info", f"velmarin-{version}.data"
    expected = {"velmarin.abi3.so", f"{data}/scripts/velmarin-validate",
                f"{info}/METADATA", f"{info}/WHEEL", f"{info}/RECORD"}
    expected |= {f"velmarin_validate/{p.name}" for p in PACKAGE.glob("*.py")}
    expected |= {f"velmarin_validate/sample/{p.name}" for p in (ROOT / "examples" / "sample").glob("*.xml")}
    with zipfile.ZipFile(wheel) as archive:
        entries = {i.filename: i for i in archive.infolist()}
        assert set(entries) == expected  # no test module (velmarin_hooks), no __pycache__
        assert list(entries)[-1] == f"{info}/RECORD"
        modes = {name: stat.S_IMODE(i.external_attr >> 16) for name, i in entries.items()}
        assert modes[f"{data}/scripts/velmarin-validate"] == modes["velmarin.abi3.so"] == 0o755
        script = archive.read(f"{data}/scripts/velmarin-validate").decode()
        launcher = LAUNCHER.read_text()
        assert script.startswith("#!python\n") and script.partition("\n")[2] == launcher.partition("\n")[2]
        assert archive.read("velmarin.abi3.so") == (BUILD / "python" / "velmarin.abi3.so").read_bytes()


def test_record_hashes_every_file_and_the_metadata_is_pyproject_s(installed):
    wheel, _ = installed
    project = pyproject()["project"]
    info = f"velmarin-{project['version']}.dist-info"
    with zipfile.ZipFile(wheel) as archive:
        rows = list(csv.reader(io.StringIO(archive.read(f"{info}/RECORD").decode())))
        assert sorted(row[0] for row in rows) == sorted(archive.namelist())
        for name, digest, size in rows:
            if name == f"{info}/RECORD":
                assert (digest, size) == ("", "")
                continue
            content = archive.read(name)
            expected = base64.urlsafe_b64encode(hashlib.sha256(content).digest()).rstrip(b"=").decode()
            assert (digest, int(size)) == (f"sha256={expected}", len(content)), name
        assert archive.read(f"{info}/WHEEL").decode().splitlines() == [
            "Wheel-Version: 1.0", "Generator: velmarin_backend (packaging-backend/ of the checkout)",
            "Root-Is-Purelib: false", f"Tag: cp310-abi3-{backend.project.platform_tag()}"]
        headers, _, body = archive.read(f"{info}/METADATA").decode().partition("\n\n")
    fields = dict(line.split(": ", 1) for line in headers.splitlines())
    assert fields == {"Metadata-Version": "2.1", "Name": project["name"], "Version": project["version"],
                      "Summary": project["description"], "Requires-Python": project["requires-python"],
                      "Description-Content-Type": "text/markdown"}
    assert body == (ROOT / project["readme"]).read_text(encoding="utf-8")


def test_the_same_checkout_packs_the_same_bytes(installed, tmp_path, monkeypatch):
    # Sorted entries and fixed times: only the files' content makes the wheel.
    wheel, _ = installed
    monkeypatch.chdir(ROOT)
    monkeypatch.setenv("VELMARIN_BUILD_DIR", str(BUILD))
    name = backend.build_wheel(str(tmp_path))
    assert name == wheel.name and (tmp_path / name).read_bytes() == wheel.read_bytes()
    metadata = tmp_path / "metadata"
    info = backend.prepare_metadata_for_build_wheel(str(metadata))
    with zipfile.ZipFile(wheel) as archive:
        for path in (metadata / info).iterdir():
            assert path.read_bytes() == archive.read(f"{info}/{path.name}")


def test_installed_module_imports_from_another_folder(installed):
    _, venv = installed
    done = run([venv / "bin" / "python", "-c", "import velmarin; print(velmarin.__file__)"], cwd="/", env=clean_env())
    assert done.stdout.strip() == str(next(venv.glob("lib/python3.*/site-packages/velmarin.abi3.so")))


def test_installed_command_prints_what_the_example_prints(installed):
    _, venv = installed
    command = venv / "bin" / "velmarin-validate"
    assert re.fullmatch(rf"#!{re.escape(str(venv / 'bin'))}/python3?", command.read_text().partition("\n")[0])
    mine = subprocess.run([command], cwd="/", env=clean_env(), capture_output=True, text=True, timeout=300)
    # The example takes the module of the checkout's build/python, else (a build
    # tree elsewhere, VELMARIN_BUILD_DIR) the one PYTHONPATH names.
    example = subprocess.run([sys.executable, ROOT / "examples" / "validate_sample.py"], cwd=ROOT,
                             env=clean_env(PYTHONPATH=str(BUILD / "python")), capture_output=True, text=True,
                             timeout=300)
    assert example.returncode == 1 and "FAIL:" in example.stdout, example.stderr
    assert (mine.stdout, mine.returncode) == (example.stdout, example.returncode), mine.stderr


def tool_folder(path, *tools):
    """A folder holding only the named tools, for a PATH that lacks the others."""
    path.mkdir()
    for tool in tools:
        (path / tool).symlink_to(shutil.which(tool))
    return path


@pytest.mark.parametrize("tools, fresh_tree, named", [
    ((), False, "cmake"),
    (("cmake",), False, "ninja"),
    (("cmake", "ninja"), True, "a C++ compiler (c++)"),  # only a tree yet to be configured looks for one
])
def test_a_missing_tool_fails_the_build_with_one_line_naming_it(tmp_path, tools, fresh_tree, named):
    if not all(shutil.which(tool) for tool in tools):
        pytest.skip(f"needs {', '.join(tools)} installed")
    tree = tmp_path / "fresh" if fresh_tree else BUILD
    code = "import sys; sys.path.insert(0, 'packaging-backend'); import velmarin_backend; velmarin_backend.build_wheel(sys.argv[1])"
    out = tmp_path / "out"
    out.mkdir()
    env = clean_env(PATH=str(tool_folder(tmp_path / "bin", *tools)), VELMARIN_BUILD_DIR=str(tree))
    env.pop("CXX", None)
    done = subprocess.run([sys.executable, "-B", "-c", code, out], cwd=ROOT, env=env, capture_output=True,
                          text=True, timeout=300)
    assert done.returncode == 1
    assert done.stderr.splitlines()[-1] == f"error: cannot build velmarin: {named} is not installed {INSTALLS}"
    assert "Traceback" not in done.stderr and not list(out.iterdir())


@pytest.mark.parametrize("output, named", [
    # CMake 3.25's own texts, wrapped as it wraps them.
    ('  Could not find a package configuration file provided by "nlohmann_json"\n  (requested version 3) with',
     "the library nlohmann_json"),
    ("  Could NOT find OpenSSL, try to set the path to OpenSSL root folder in the\n  system variable",
     "the library OpenSSL"),
    ("--   Package 're2', required by 'virtual:world', not found\nCMake Error at", "the library re2"),
    ("  Could NOT find PkgConfig (missing: PKG_CONFIG_EXECUTABLE)", "pkg-config"),
    ("  Could NOT find Python3 (missing: Python3_INCLUDE_DIRS Development.Module\n  Development)",
     "the Python headers (Python.h)"),
    ("src/py.hpp:3:10: fatal error: Python.h: No such file or directory", "the Python headers (Python.h)"),
    # The project's own header: a fault of the build, not a missing package.
    ("src/py.cpp:1:10: fatal error: py.hpp: No such file or directory", None),
])
def test_the_build_s_output_names_what_is_missing(output, named):
    assert backend.cmake.what_is_missing(output) == named


def test_backend_configures_as_build_sh_does():
    # A tree either of them configured is reused by the other as it is.
    script = (ROOT / "scripts" / "build.sh").read_text()
    configure = next(line for line in script.splitlines() if re.search(r"\bcmake -S \. -B build\b", line))
    flags = ["-G", backend.cmake.GENERATOR, *(f"-D{k}={v}" for k, v in backend.cmake.CACHE.items())]
    assert all(flag in configure.split() for flag in flags), configure
