"""The main job's reports: json, csv and turtle read back as the run's
findings, each IRI of the SHACL report is a valid one, and --output replaces
FILE whole or leaves it as it was."""

import csv
import errno
import io
import json
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import types

import pytest

from conftest import BUILD, MODELS, ROOT, cim_schema

SCRIPT = ROOT / "examples" / "validate_sample.py"
SAMPLE = sorted((ROOT / "examples" / "sample").glob("*.xml"))
SMALL_GRID = sorted((MODELS / "SmallGrid").glob("*.xml"))
SH = "http://www.w3.org/ns/shacl#"
FIELDS = ["severity", "rule_id", "object_id", "class", "name", "property", "message", "description"]


def run(*args, command=SCRIPT, **options):
    env = {**os.environ, "PYTHONPATH": os.pathsep.join([str(ROOT / "python"), str(BUILD / "python")])}
    return subprocess.run([sys.executable, str(command), *map(str, args)], env=env, capture_output=True, timeout=300,
                          **options)


def fields(v):
    return [v.severity, v.rule_id, v.object_id, v.class_, v.name, v.property, v.message, v.description]


def finding(**given):
    """A finding as the module gives one, for the writers alone."""
    values = dict(severity="sh:Violation", rule_id="x:rule", object_id="_a", class_="C", name="n", property="",
                  message="m", description="d")
    return types.SimpleNamespace(**{**values, **given})


def results(turtle):
    """The report's conforms and its results, each as a dict of its properties' values."""
    import rdflib

    graph = rdflib.Graph().parse(data=turtle, format="turtle")
    ns = rdflib.Namespace(SH)
    (report,) = graph.subjects(rdflib.RDF.type, ns.ValidationReport)
    out = []
    for r in graph.objects(report, ns.result):
        assert (r, rdflib.RDF.type, ns.ValidationResult) in graph
        props = {}
        for p, o in graph.predicate_objects(r):
            assert str(p) not in props, f"{p} is given twice"
            props[str(p)] = o
        out.append(props)
    assert len(set(graph.subjects(rdflib.RDF.type, ns.ValidationResult))) == len(out)
    return graph.value(report, ns.conforms).toPython(), out


# RFC 3987's IRI, as its grammar reads, for checking what the report writes.
_UCS = "\u00a0-\ud7ff\uf900-\ufdcf\ufdf0-\uffef" + "".join(
    f"{chr(p << 16)}-{chr(p << 16 | 0xFFFD)}" for p in range(1, 14)) + "\U000e1000-\U000efffd"
_PRIVATE = "\ue000-\uf8ff\U000f0000-\U000ffffd\U00100000-\U0010fffd"
_PCT = "%[0-9A-Fa-f]{2}"
_UNRESERVED = f"[A-Za-z0-9._~{_UCS}-]"
_SUB = "[!$&'()*+,;=]"
_PCHAR = f"(?:{_UNRESERVED}|{_PCT}|{_SUB}|[:@])"
_AUTHORITY = (f"(?:(?:{_UNRESERVED}|{_PCT}|{_SUB}|:)*@)?"
              f"(?:\\[[0-9A-Fa-f:.]+\\]|(?:{_UNRESERVED}|{_PCT}|{_SUB})*)(?::[0-9]*)?")
_HIER = (f"(?://{_AUTHORITY}(?:/{_PCHAR}*)*|/(?:{_PCHAR}+(?:/{_PCHAR}*)*)?|{_PCHAR}+(?:/{_PCHAR}*)*|)")
IRI = re.compile(f"[A-Za-z][A-Za-z0-9+.-]*:{_HIER}(?:\\?(?:{_PCHAR}|[{_PRIVATE}]|[/?])*)?(?:#(?:{_PCHAR}|[/?])*)?")


def engine_iri(object_id):
    """The IRI the query engine gives the sample's identifiers: urn:uuid: for a
    UUID, the whole-model finding's "global" under the identifier base."""
    if object_id == "global":
        return "http://velmarin.example/id/global"
    return object_id if object_id.startswith("urn:") else "urn:uuid:" + object_id.removeprefix("_")


@pytest.fixture(scope="module")
def sample_run(velmarin):
    """The sample's findings, the query engine's subjects and predicates, and the job's output per format."""
    files = [str(p) for p in SAMPLE]
    ds = velmarin.PyCimDataset.decode_files(files)
    subjects = {row["s"] for row in ds.query("SELECT DISTINCT ?s WHERE { ?s ?p ?o }")}
    predicates = {row["p"] for row in ds.query("SELECT DISTINCT ?p WHERE { ?s ?p ?o }")}
    outputs = {f: run("--format", f, *files) for f in ("json", "csv", "turtle")}
    return velmarin.validate_files(files, common=True), subjects, predicates, outputs


def test_json_and_csv_hold_every_finding_in_order(sample_run):
    findings, _, _, outputs = sample_run
    assert len(findings) > 10  # more than the text lists without --all
    for f in ("json", "csv"):
        assert (outputs[f].returncode, outputs[f].stderr) == (1, b""), f
    assert json.loads(outputs["json"].stdout.decode("utf-8")) == [dict(zip(FIELDS, fields(v))) for v in findings]
    text = outputs["csv"].stdout.decode("utf-8")
    assert text.endswith("\r\n") and "\n" not in text.replace("\r\n", "")
    assert list(csv.reader(io.StringIO(text, newline=""))) == [FIELDS] + [fields(v) for v in findings]


def test_turtle_is_a_shacl_report_of_the_findings(sample_run):
    findings, subjects, predicates, outputs = sample_run
    done = outputs["turtle"]
    assert (done.returncode, done.stderr) == (1, b"")
    conforms, got = results(done.stdout.decode("utf-8"))
    assert conforms is False and len(got) == len(findings)

    def key(severity, focus, message, path):
        return severity, focus, message, path

    expected = sorted(key(SH + v.severity.removeprefix("sh:"), engine_iri(v.object_id), v.message, v.property)
                      for v in findings)
    actual = []
    for r in got:
        path = r.get(SH + "resultPath")
        # The path is the engine's IRI of the property the finding names ("rdf:type" included).
        assert path is None or str(path) in predicates, path
        local = None if path is None else "rdf:type" if str(path).endswith("-ns#type") else str(path).split("#")[1]
        actual.append(key(str(r[SH + "resultSeverity"]), str(r[SH + "focusNode"]), str(r[SH + "resultMessage"]),
                          local))
        assert str(r[SH + "sourceShape"]).startswith("http://velmarin.example/rule/")
        assert SH + "sourceConstraintComponent" in r
    assert sorted(actual) == expected
    # Every object's focus node is its subject in the query engine.
    assert {k[1] for k in expected} - subjects == {"http://velmarin.example/id/global"}


@pytest.mark.skipif(not SMALL_GRID, reason=f"the SmallGrid model is not at {MODELS / 'SmallGrid'}")
@pytest.mark.parametrize("fmt", ["json", "csv", "turtle"])
def test_a_real_model_reads_back_in_every_format(velmarin, fmt):
    files = [str(p) for p in SMALL_GRID]
    findings = velmarin.validate_files(files, common=True)
    done = run("--format", fmt, *files)
    status = 1 if any(v.severity == "sh:Violation" for v in findings) else 0
    assert (done.returncode, done.stderr) == (status, b"")
    text = done.stdout.decode("utf-8")
    expected = [(v.severity, v.rule_id, v.object_id, v.message) for v in findings]
    if fmt == "json":
        got = [(r["severity"], r["rule_id"], r["object_id"], r["message"]) for r in json.loads(text)]
    elif fmt == "csv":
        got = [(r["severity"], r["rule_id"], r["object_id"], r["message"])
               for r in csv.DictReader(io.StringIO(text, newline=""))]
    else:
        conforms, rs = results(text)
        assert conforms is (not findings)
        expected = sorted((SH + s.removeprefix("sh:"), m) for s, _, _, m in expected)
        got = sorted((str(r[SH + "resultSeverity"]), str(r[SH + "resultMessage"])) for r in rs)
    assert got == expected


ODD_TEXTS = [
    pytest.param('say "no"', id="quotes"),
    pytest.param("back\\slash \\n not a newline", id="backslashes"),
    pytest.param("two\nlines\r\nand\ttab", id="line-ends"),
    pytest.param("bell\x07 nul\x00 del\x7f", id="control-characters"),
    pytest.param("Überlast 10 % — 電 🙂", id="non-ascii"),
    pytest.param("", id="empty"),
    pytest.param('"""', id="triple-quote"),
    pytest.param("a,b;c", id="separators"),
]


@pytest.mark.parametrize("text", ODD_TEXTS)
def test_texts_read_back_unchanged_in_every_format(text):
    from velmarin_validate import reports

    v = finding(message=text, name=text, description=text)
    out = {}
    for fmt, write in reports.WRITERS.items():
        stream = io.BytesIO()
        write([v], stream)
        out[fmt] = stream.getvalue().decode("utf-8")  # strict: each is UTF-8
    assert json.loads(out["json"]) == [dict(zip(FIELDS, fields(v)))]
    assert list(csv.reader(io.StringIO(out["csv"], newline=""))) == [FIELDS, fields(v)]
    _, (r,) = results(out["turtle"])
    assert str(r[SH + "resultMessage"]) == text
    if not text.isascii():
        assert text in out["turtle"]  # as UTF-8, not escaped


# Identifiers and their focus nodes: the IRI the query engine forms, made valid.
FOCUS_NODES = [
    ("_5d1c2a10-0000-4000-8000-00000000000a", "urn:uuid:5d1c2a10-0000-4000-8000-00000000000a"),
    ("5D1C2A10-0000-4000-8000-00000000000A", "urn:uuid:5D1C2A10-0000-4000-8000-00000000000A"),
    ("urn:uuid:5d1c2a10-0000-4000-8000-000000000004", "urn:uuid:5d1c2a10-0000-4000-8000-000000000004"),
    ("http://example.org/net#bus-1", "http://example.org/net#bus-1"),
    ("_bus1", "http://velmarin.example/id/bus1"),
    ("global", "http://velmarin.example/id/global"),
    ("", "http://velmarin.example/id/global"),
    ("_a b", "http://velmarin.example/id/a%20b"),
    ("_x#y#z", "http://velmarin.example/id/x#y%23z"),
    ("_100%", "http://velmarin.example/id/100%25"),
    ("_50%2F", "http://velmarin.example/id/50%2F"),
    ("_Überlast", "http://velmarin.example/id/Überlast"),
    ('_<a>"{b}|^`\\c', "http://velmarin.example/id/%3Ca%3E%22%7Bb%7D%7C%5E%60%5Cc"),
    ("_[1]", "http://velmarin.example/id/%5B1%5D"),
    ("_\ue000?\ue000", "http://velmarin.example/id/%EE%80%80?\ue000"),  # private use: in a query only
    ("http://a b@h st:80/p q?r s#t", "http://a%20b@h%20st:80/p%20q?r%20s#t"),
    ("http://[::1]:8080/x", "http://[::1]:8080/x"),
    ("http://h:port/", "http://h%3Aport/"),
    ("urn:x:%zz\n", "urn:x:%25zz%0A"),
]


@pytest.mark.parametrize("object_id, focus", FOCUS_NODES, ids=repr)
def test_focus_nodes_are_the_engines_iris_made_valid(velmarin, engine_iris, object_id, focus):
    from velmarin_validate import iris, reports

    stream = io.BytesIO()
    reports.write_turtle([finding(object_id=object_id, rule_id=object_id or "r")], stream)
    _, (r,) = results(stream.getvalue().decode("utf-8"))
    assert str(r[SH + "focusNode"]) == focus
    for p in ("focusNode", "sourceShape"):
        assert IRI.fullmatch(str(r[SH + p])), r[SH + p]
    # The query engine's IRI of an object with that identifier, where the
    # engine gives one, is the focus node once made valid.
    if object_id in engine_iris:
        assert iris.valid_iri(engine_iris[object_id]) == focus


@pytest.fixture(scope="module")
def engine_iris(velmarin):
    """{identifier: the query engine's IRI of the object} for the identifiers
    the decoder keeps as given, each an object named by its place."""
    from xml.sax.saxutils import quoteattr

    ids = [object_id for object_id, _ in FOCUS_NODES if object_id]
    body = "".join(f'<cim:Breaker rdf:about={quoteattr(i if ":" in i else "#" + i)}>'
                   f"<cim:IdentifiedObject.name>{n}</cim:IdentifiedObject.name></cim:Breaker>" for n, i in enumerate(ids))
    ds = velmarin.PyCimDataset.decode_str(
        '<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns:cim="http://iec.ch/TC57/CIM100#">'
        f"{body}</rdf:RDF>")
    named = {row["n"]: row["s"] for row in ds.query("SELECT ?s ?n WHERE { ?s cim:IdentifiedObject.name ?n }")}
    kept = set(ds.mrids())
    return {i: named[str(n)] for n, i in enumerate(ids) if i in kept and str(n) in named}


@pytest.mark.parametrize("rule_id, shape", [
    ("eq452:Conductor-containment", "http://velmarin.example/rule/eq452:Conductor-containment"),
    ("a/b?c#d%41", "http://velmarin.example/rule/a%2Fb%3Fc%23d%2541"),  # one segment, told apart from "a/b?c#dA"
    ("r é\t", "http://velmarin.example/rule/r%20é%09"),
])
def test_source_shapes_are_one_segment_under_the_rule_base(rule_id, shape):
    from velmarin_validate import reports

    stream = io.BytesIO()
    reports.write_turtle([finding(rule_id=rule_id)], stream)
    _, (r,) = results(stream.getvalue().decode("utf-8"))
    assert str(r[SH + "sourceShape"]) == shape


@pytest.mark.parametrize("prop, path", [
    ("ACLineSegment.r", "http://iec.ch/TC57/CIM100#ACLineSegment.r"),
    ("IdentifiedObject.shortName", "http://iec.ch/TC57/CIM100-European#IdentifiedObject.shortName"),
    ("Model.DependentOn", "http://iec.ch/TC57/61970-552/ModelDescription/1#Model.DependentOn"),
    ("rdf:type", "http://www.w3.org/1999/02/22-rdf-syntax-ns#type"),
    ("grounded", None),  # a bare attribute name: which class's, the rule alone says
    ("", None),
    ("xyz:type", None),
])
def test_result_paths_name_the_property(prop, path):
    from velmarin_validate import reports

    stream = io.BytesIO()
    reports.write_turtle([finding(property=prop)], stream)
    _, (r,) = results(stream.getvalue().decode("utf-8"))
    assert r.get(SH + "resultPath") == (None if path is None else __import__("rdflib").URIRef(path))


def test_property_namespaces_are_the_schemas():
    import gen_records
    from velmarin_validate import iris

    assert iris.NAMESPACES == gen_records.NAMESPACE_IRIS
    assert iris.OTHER_NAMESPACE == {a.qualified: a.ns for a in cim_schema().attributes() if a.ns != "cim"}


@pytest.mark.parametrize("found, status, conforms", [
    ([], 0, True),
    ([finding(severity="sh:Warning"), finding(severity="sh:Info")], 0, False),  # conforms only without results
    ([finding(severity="sh:Info"), finding(severity="sh:Violation")], 1, False),
], ids=["no findings", "warnings only", "a violation"])
def test_status_and_conforms_in_every_format(velmarin, monkeypatch, tmp_path, found, status, conforms):
    import velmarin_validate

    monkeypatch.setattr(velmarin_validate.velmarin, "validate_files", lambda *args, **kwargs: found)
    out = {}
    for fmt in ("text", "json", "csv", "turtle"):
        path = tmp_path / f"report.{fmt}"
        assert velmarin_validate.main(["job", "--format", fmt, "--output", str(path), *map(str, SAMPLE)]) == status
        out[fmt] = path.read_bytes().decode("utf-8")
    assert json.loads(out["json"]) == [dict(zip(FIELDS, fields(v))) for v in found]
    assert out["csv"].startswith(",".join(FIELDS) + "\r\n") and out["csv"].count("\r\n") == 1 + len(found)
    assert results(out["turtle"])[0] is conforms and len(results(out["turtle"])[1]) == len(found)
    assert out["text"].endswith(f"{'FAIL' if status else 'OK'}: {status} violation(s)\n")


def test_output_holds_what_stdout_would_and_stdout_stays_empty(velmarin, tmp_path):
    for fmt in ("text", "json", "csv", "turtle"):
        for every in ([], ["--all"]):
            path = tmp_path / f"report.{fmt}"
            path.write_text("the previous report")
            to_file, to_stdout = run("--format", fmt, *every, "--output", path), run("--format", fmt, *every)
            assert (to_file.returncode, to_file.stdout, to_file.stderr) == (1, b"", b"")
            assert path.read_bytes() == to_stdout.stdout, (fmt, every)
            if fmt != "text":
                assert to_stdout.stdout == run("--format", fmt).stdout  # --all changes the text only
    assert sorted(p.name for p in tmp_path.iterdir()) == [f"report.{f}" for f in ("csv", "json", "text", "turtle")]
    assert (tmp_path / "report.text").stat().st_mode & 0o777 == 0o666 & ~current_umask()


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def as_nobody():
    """Runs the child without root's right to write anywhere."""
    if os.geteuid() == 0:
        os.setgid(65534)
        os.setuid(65534)


def reachable_by_anyone(path):
    """Whether every folder above path lets others in and path lets them read it."""
    path = os.path.realpath(path)
    folders = [os.path.dirname(path)]
    while folders[-1] != "/":
        folders.append(os.path.dirname(folders[-1]))
    return all(os.stat(f).st_mode & 0o001 for f in folders) and os.stat(path).st_mode & 0o004


def job_for_anyone(folder):
    """The launcher in a copy of the checkout's job, module and sample under
    folder, which any user can read: the checkout may lie in a private folder
    (root's home is 0700), which the user nobody cannot enter."""
    shutil.copytree(ROOT / "python", os.path.join(folder, "python"),
                    ignore=shutil.ignore_patterns("__pycache__"))
    shutil.copytree(ROOT / "examples" / "sample", os.path.join(folder, "examples", "sample"))
    os.makedirs(os.path.join(folder, "build", "python"))
    shutil.copy(BUILD / "python" / "velmarin.abi3.so", os.path.join(folder, "build", "python"))
    for dirpath, dirnames, filenames in os.walk(folder):
        os.chmod(dirpath, 0o755)
        for name in filenames:
            os.chmod(os.path.join(dirpath, name), 0o644)
    return os.path.join(folder, "python", "velmarin-validate")


@pytest.mark.parametrize("case", ["missing folder", "unwritable folder", "file-size limit", "a FIFO"])
def test_a_failed_output_leaves_the_file_as_it_was(velmarin, case):
    # Beside /tmp, not in pytest's folder: an unprivileged child must reach it.
    with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryDirectory() as job:
        os.chmod(folder, 0o755)
        path = os.path.join(folder, "report.ttl")
        with open(path, "w") as f:
            f.write("the previous report")
        options = {}
        if case == "missing folder":
            path = os.path.join(folder, "absent", "report.ttl")
        elif case == "unwritable folder":
            os.chmod(folder, 0o555)
            # The user nobody runs a copy of the job, as it may not enter the checkout.
            launcher = job_for_anyone(job)
            if os.geteuid() == 0 and not all(map(reachable_by_anyone, (sys.executable, launcher, folder))):
                pytest.skip(f"the user nobody cannot reach {sys.executable}, {job} or {folder}")
            options.update(preexec_fn=as_nobody, command=launcher, cwd="/")
        elif case == "file-size limit":
            options["preexec_fn"] = lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (1000, 1000))
        else:
            os.unlink(path)
            os.mkfifo(path)
        before = sorted(os.listdir(folder))
        try:
            done = run("--format", "turtle", "--output", path, **options)
        finally:
            os.chmod(folder, 0o755)
        assert (done.returncode, done.stdout) == (2, b"")
        lines = done.stderr.decode().splitlines()
        assert len(lines) == 1 and lines[0].startswith(f"error: cannot write {path}: "), done.stderr
        assert sorted(os.listdir(folder)) == before
        if case == "a FIFO":
            assert os.path.exists(path) and not os.path.isfile(path)
        elif case != "missing folder":
            with open(path) as f:
                assert f.read() == "the previous report"


@pytest.mark.parametrize("nameless", [True, False], ids=["nameless new file", "named new file"])
@pytest.mark.parametrize("fails", [False, True], ids=["written", "disk full midway"])
def test_write_whole_replaces_all_or_nothing(monkeypatch, tmp_path, nameless, fails):
    from velmarin_validate import output

    if not nameless:  # as on a file system without O_TMPFILE
        real_open = os.open

        def no_tmpfile(path, flags, *args, **kwargs):
            if flags & os.O_TMPFILE == os.O_TMPFILE:
                raise OSError(errno.EOPNOTSUPP, os.strerror(errno.EOPNOTSUPP))
            return real_open(path, flags, *args, **kwargs)
        monkeypatch.setattr(output.os, "open", no_tmpfile)
    path = tmp_path / "report"
    path.write_bytes(b"old")

    def fill(stream):
        stream.write(b"new " * 100_000)
        if fails:
            stream.flush()
            raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))

    if fails:
        with pytest.raises(output.Unwritable, match=r"No space left on device \(os error 28\)"):
            output.write_whole(output.destination(str(path)), fill)
    else:
        output.write_whole(output.destination(str(path)), fill)
    assert path.read_bytes() == (b"old" if fails else b"new " * 100_000)
    assert [p.name for p in tmp_path.iterdir()] == ["report"]


def test_a_link_to_the_report_keeps_pointing_to_it(velmarin, tmp_path):
    (tmp_path / "report.json").write_text("old")
    (tmp_path / "latest.json").symlink_to("report.json")
    assert run("--format", "json", "--output", tmp_path / "latest.json").returncode == 1
    assert os.readlink(tmp_path / "latest.json") == "report.json"
    assert json.loads((tmp_path / "report.json").read_text())[0]["rule_id"]


def test_json_and_csv_load_only_when_asked_for(velmarin, tmp_path):
    code = ("import sys, velmarin_validate\n"
            "for fmt in ('text', 'turtle'):\n"
            "    velmarin_validate.main(['job', '--format', fmt, '--output', sys.argv[1]])\n"
            "print(sorted({'json', 'csv'} & set(sys.modules)))\n")
    env = {**os.environ, "PYTHONPATH": os.pathsep.join([str(ROOT / "python"), str(BUILD / "python")])}
    done = subprocess.run([sys.executable, "-c", code, str(tmp_path / "r")], env=env, capture_output=True, text=True,
                          timeout=300)
    assert (done.stdout, done.stderr) == ("[]\n", "")


@pytest.mark.parametrize("fmt", ["json", "csv", "turtle", "text --output"])
def test_an_unreadable_input_prints_nothing_but_the_error(velmarin, tmp_path, fmt):
    path = tmp_path / "report"
    path.write_text("the previous report")
    options = ["--format", fmt] if " " not in fmt else ["--format", fmt.split()[0], "--output", path]
    done = run(*options, SAMPLE[0], tmp_path / "absent.xml")
    assert (done.returncode, done.stdout) == (2, b"")
    lines = done.stderr.decode().splitlines()
    assert len(lines) == 1 and lines[0].startswith("error: cannot read ") and "absent.xml" in lines[0], done.stderr
    assert path.read_text() == "the previous report" and [p.name for p in tmp_path.iterdir()] == ["report"]
