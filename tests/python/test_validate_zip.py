"""Zip archives given to the main job: their XML members are validated as if
given one by one, and a damaged, encrypted, unsafe, too deep or too large
archive ends the job with one line and status 2."""

import contextlib
import io
import re
import subprocess
import sys
import zipfile

import pytest

from conftest import MODELS, ROOT, run_child
from test_validate_sample import CAP, LAUNCHER, SAMPLE, capped, job_env

SMALLGRID = MODELS / "SmallGrid"


def zipped(members, compression=zipfile.ZIP_DEFLATED):
    """The bytes of a zip holding members ((name, bytes) pairs, written in that order)."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", compression) as archive:
        for name, data in members:
            archive.writestr(zipfile.ZipInfo(name) if name.startswith("/") else name, data,
                             compress_type=compression)
    return out.getvalue()


def files_of(paths):
    # In reverse: the members are read in member-name order, not the archive's.
    return [(p.name, p.read_bytes()) for p in reversed(paths)]


def per_profile(paths):
    return [(p.stem + ".zip", zipped([(p.name, p.read_bytes())])) for p in reversed(paths)]


def run(*args, cwd=None, **options):
    return subprocess.run([sys.executable, str(LAUNCHER), *map(str, args)], env=options.pop("env", None) or job_env(),
                          cwd=cwd, capture_output=True, timeout=300, **options)


@pytest.fixture(scope="module")
def listing():
    """The job's output on the bundled sample's files, past the header line."""
    done = run(*SAMPLE)
    assert done.returncode == 1, done.stderr
    return done.stdout.decode().splitlines()[1:]


SAMPLE_NAMES = [p.name for p in SAMPLE]


@pytest.mark.parametrize("case", ["one zip", "zips per profile, a README and a folder", "piped zip",
                                  "zip among files"])
def test_a_zip_gives_the_findings_of_its_files(velmarin, tmp_path, listing, case):
    archive = tmp_path / "model.zip"
    rest, stdin = [], None
    if case == "one zip":
        archive.write_bytes(zipped(files_of(SAMPLE)))
        names = [f"model.zip/{n}" for n in SAMPLE_NAMES]
    elif case.startswith("zips per profile"):
        archive.write_bytes(zipped(per_profile(SAMPLE) + [("README.txt", b"read me"), ("docs/", b"")]))
        names = [f"model.zip/{p.stem}.zip/{p.name}" for p in SAMPLE]
        names[-1] += "; skipped, not XML: model.zip/README.txt, model.zip/docs/"
    elif case == "piped zip":
        stdin, archive = zipped(files_of(SAMPLE)), "/dev/stdin"
        names = [f"stdin/{n}" for n in SAMPLE_NAMES]
    else:
        archive.write_bytes(zipped(files_of(SAMPLE[:2])))
        rest = SAMPLE[2:]
        names = [f"model.zip/{n}" for n in SAMPLE_NAMES[:2]] + SAMPLE_NAMES[2:]
    done = run(archive, *rest, input=stdin)
    assert (done.returncode, done.stderr) == (1, b"")
    out = done.stdout.decode().splitlines()
    assert out[0] == f"Validating {len(SAMPLE)} file(s): {', '.join(names)}"
    assert out[1:] == listing


def test_an_empty_archive_is_read_as_one(velmarin, tmp_path):
    empty = tmp_path / "empty.zip"
    empty.write_bytes(zipped([]))
    assert empty.read_bytes().startswith(b"PK\x05\x06")
    done = run(empty)
    assert done.stderr == b"" and done.stdout.decode().splitlines()[0] == "Validating 0 file(s): "


def flag_encrypted(data):
    """The zip with its one member marked encrypted, in its local header and
    in the central directory (zipfile cannot encrypt)."""
    data = bytearray(data)
    for signature, flags in ((b"PK\x03\x04", 6), (b"PK\x01\x02", 8)):
        data[data.index(signature) + flags] |= 0x1
    return bytes(data)


def declaring(data, size):
    """The zip with its one member declaring size bytes, in both headers."""
    data = bytearray(data)
    for signature, field in ((b"PK\x03\x04", 22), (b"PK\x01\x02", 24)):
        at = data.index(signature) + field
        data[at:at + 4] = size.to_bytes(4, "little")
    return bytes(data)


def half(data):
    return data[:len(data) // 2]


EQ = SAMPLE[0]
STORED = zipfile.ZIP_STORED


# Each case: the archive's bytes, the member named in the line ("" for the
# archive alone), what the line says, and whether the child runs under CAP.
BAD = {
    "truncated": (lambda: half(zipped(files_of(SAMPLE))), "", "the archive is damaged: File is not a zip file",
                  False),
    "not a zip past its signature": (lambda: b"PK\x03\x04" + bytes(100), "", "the archive is damaged", False),
    "crc failure": (lambda: zipped([(EQ.name, EQ.read_bytes())], STORED).replace(b">North-South<", b">Nerth-South<"),
                    EQ.name, f"the member is damaged: Bad CRC-32 for file '{EQ.name}'", False),
    "encrypted member": (lambda: flag_encrypted(zipped([(EQ.name, EQ.read_bytes())], STORED)), EQ.name,
                         "the member is encrypted", False),
    "member with ..": (lambda: zipped([("../escaped.xml", EQ.read_bytes())]), "../escaped.xml",
                       "the member's name is an absolute path or holds '..'", False),
    "member with an absolute path": (lambda: zipped([("/tmp/escaped.xml", EQ.read_bytes())]), "/tmp/escaped.xml",
                                     "the member's name is an absolute path or holds '..'", False),
    "three levels": (lambda: zipped([("b.zip", zipped([("c.zip", zipped([(EQ.name, EQ.read_bytes())]))]))]),
                     "b.zip/c.zip", "an archive in an archive in an archive", False),
    "member that does not decode": (lambda: zipped([("b.zip", zipped([("bad.xml", EQ.read_bytes()[:5000])]))]),
                                    "b.zip/bad.xml", "", False),
    "member declaring a huge size": (lambda: declaring(zipped([(EQ.name, EQ.read_bytes())], STORED), 0xFFFF_FFF0),
                                     EQ.name, f"the input is too large: its declared size passes {CAP} bytes", True),
    "member inflating past the limit": (lambda: zipped([("zeros.xml", bytes(3 * CAP))]), "zeros.xml",
                                        f"passes {CAP} bytes, the address-space limit", True),
    # zipfile inflates no more than the declared size: the rest fails the CRC.
    "member inflating past its declared size": (lambda: declaring(zipped([("zeros.xml", bytes(3 * CAP))]), 1000),
                                                "zeros.xml", "the member is damaged: Bad CRC-32", True),
}


@pytest.mark.parametrize("case", BAD)
def test_a_bad_archive_exits_2_with_one_line_naming_it_and_leaves_nothing(velmarin, tmp_path, case):
    make, member, reason, cap = BAD[case]
    room, work = tmp_path / "tmp", tmp_path / "work"
    room.mkdir()
    work.mkdir()
    archive = tmp_path / "a.zip"
    archive.write_bytes(make())
    done = run(archive, cwd=work, env=job_env(TMPDIR=str(room)), preexec_fn=capped if cap else None)
    assert done.returncode == 2, done.stderr
    lines = done.stderr.decode().strip().splitlines()
    named = f"{archive}/{member}" if member else str(archive)
    assert len(lines) == 1 and lines[0].startswith(f"error: cannot read {named}: ") and reason in lines[0], lines
    assert list(room.iterdir()) == list(work.iterdir()) == []
    assert sorted(p.name for p in tmp_path.iterdir()) == ["a.zip", "tmp", "work"]


def test_archive_members_count_against_the_bound_with_the_piped_copies(velmarin, tmp_path):
    # Each alone fits under the bound, together they do not.
    part = CAP * 3 // 5
    archive = tmp_path / "a.zip"
    archive.write_bytes(zipped([("zeros.xml", bytes(part))]))
    done = run("/dev/stdin", archive, input=bytes(part), preexec_fn=capped)
    assert done.returncode == 2, done.stderr
    lines = done.stderr.decode().strip().splitlines()
    assert len(lines) == 1 and lines[0].startswith(f"error: cannot read {archive}/zeros.xml: the input is too large")


def test_zipfile_is_imported_only_when_an_archive_is_met(velmarin, tmp_path):
    archive = tmp_path / "a.zip"
    archive.write_bytes(zipped(files_of(SAMPLE)))
    code = f"""
import contextlib, sys
sys.path.insert(0, {str(ROOT / "python")!r})
import velmarin_validate as job
for files in (sys.argv[1:-1], sys.argv[-1:]):
    with contextlib.ExitStack() as copies:
        inputs, skipped = job.reopenable(files, copies)
        print(len(inputs), "zipfile" in sys.modules)
"""
    done = run_child(code, *map(str, SAMPLE), str(archive))
    assert (done.stdout, done.stderr) == ("4 False\n4 True\n", "")


def smallgrid_files():
    if not SMALLGRID.is_dir():
        pytest.skip(f"real CGMES models not found at {MODELS}")
    return sorted(SMALLGRID.glob("*.xml"))


@pytest.mark.parametrize("form", ["one zip", "zips per profile"])
def test_a_zip_of_smallgrid_gives_the_findings_of_its_files(velmarin, tmp_path, form):
    import velmarin_validate as job
    files = smallgrid_files()
    archive = tmp_path / "SmallGrid.zip"
    archive.write_bytes(zipped(files_of(files) if form == "one zip" else per_profile(files)))
    with contextlib.ExitStack() as copies:
        inputs, skipped = job.reopenable([str(archive)], copies)
        findings, _ = job.decode(inputs)
    expected = velmarin.validate_files([str(f) for f in files], common=True)
    assert (len(inputs), skipped) == (len(files), [])
    assert ([(v.severity, v.rule_id, v.object_id, v.message) for v in findings]
            == [(v.severity, v.rule_id, v.object_id, v.message) for v in expected])


# Raw bytes that must never reach the terminal: C0 but the line end, DEL, C1.
RAW_CONTROL = re.compile("[\x00-\x09\x0b-\x1f\x7f-\x9f]")
EMPTY = b'<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"/>'
FORGED = "bad\nerror: cannot read forged.xml: forged"


@pytest.mark.parametrize("members, status, header, error", [
    # Good members and a skipped one: the header line stays one line.
    ([("a\nb.xml", EMPTY), ("c\r.xml", EMPTY), ("\x1b[2J.xml", EMPTY), ("d\x7f\x9b.xml", EMPTY),
      ("notes\x1b]0;title\x07", b"read me")], 1,
     "Validating 4 file(s): a.zip/\\x1b[2J.xml, a.zip/a\\nb.xml, a.zip/c\\r.xml, a.zip/d\\x7f\\x9b.xml; "
     "skipped, not XML: a.zip/notes\\x1b]0;title\\x07", None),
    # A member that does not decode: its name cannot forge a second error line.
    ([(FORGED + ".xml", EQ.read_bytes()[:5000])], 2, "Validating 1 file(s): a.zip/bad\\nerror: cannot read "
     "forged.xml: forged.xml", "error: cannot read {archive}/bad\\nerror: cannot read forged.xml: forged.xml: "),
    # Refused before anything is read: the line names the member escaped.
    ([("../\x1b[2J\n.xml", EMPTY)], 2, "Validating 1 file(s): a.zip",
     "error: cannot read {archive}/../\\x1b[2J\\n.xml: the member's name is an absolute path or holds '..'"),
], ids=["header line", "decoder's error line", "refused member"])
def test_control_characters_of_member_names_print_escaped(velmarin, tmp_path, members, status, header, error):
    # A member's name is chosen by whoever made the archive: a newline in it
    # would split the one line, \r and escape sequences would act on the
    # terminal. The archive's own name, given by the user, prints as it is.
    archive = tmp_path / "a.zip"
    archive.write_bytes(zipped(members))
    done = run(archive)
    out, err = done.stdout.decode(), done.stderr.decode()
    assert done.returncode == status, err
    assert out.splitlines()[0] == header
    if error is None:
        assert err == ""
    else:
        assert len(err.splitlines()) == 1 and err.startswith(error.format(archive=archive)), err
    assert not RAW_CONTROL.search(out + err)
