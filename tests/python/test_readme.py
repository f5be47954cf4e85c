"""The README's usage snippet runs as written, from the project root."""

import os
import subprocess
import sys

from conftest import BUILD, ROOT


def usage_snippet():
    lines = (ROOT / "README.md").read_text(encoding="utf-8").splitlines()
    start = lines.index("    PYTHONPATH=build/python python3") + 1
    code = []
    for line in lines[start:]:
        if line and not line.startswith("    "):
            break
        code.append(line[4:])
    return "\n".join(code).strip() + "\n"


def test_usage_snippet_runs(velmarin, tmp_path):
    code = usage_snippet().replace('"/tmp/out"', repr(str(tmp_path / "out")))
    assert "import velmarin" in code and "write_xml_files" in code
    env = dict(os.environ, PYTHONPATH=str(BUILD / "python"))
    done = subprocess.run([sys.executable, "-c", code], cwd=ROOT, env=env, capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert "South load 12.5" in done.stdout
    assert sorted(p.name for p in (tmp_path / "out").iterdir()) == ["EQ.xml", "SSH.xml"]
