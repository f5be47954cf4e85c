"""The job's reports of a run's findings: the readable text, JSON, CSV, and a
SHACL validation report in Turtle. Each writer takes the findings in the run's
order and a stream; every format but text is UTF-8 bytes on a binary stream.
json and csv are imported by their writers only: most runs ask for neither."""

import collections

from . import iris

FORMATS = ("text", "json", "csv", "turtle")
# A finding's fields in the reports, named as its attributes ("class" is class_).
FIELDS = ("severity", "rule_id", "object_id", "class", "name", "property", "message", "description")
SHOWN = 10  # findings the text lists in full unless asked for every one


def values(finding):
    """The finding's fields in FIELDS order."""
    v = finding
    return (v.severity, v.rule_id, v.object_id, v.class_, v.name, v.property, v.message, v.description)


def violations(findings):
    return sum(v.severity == "sh:Violation" for v in findings)


def write_text(findings, out, label, every=False):
    """The summary after the header line: counts per severity and per rule,
    then the findings (the first SHOWN unless every), each object named by label."""
    by_severity = collections.Counter(v.severity for v in findings)
    counts = ", ".join(f"{n} {s}" for s, n in sorted(by_severity.items()))
    print(f"\n{len(findings)} finding(s)" + (f": {counts}" if counts else ""), file=out)
    by_rule = collections.Counter((v.severity, v.rule_id) for v in findings)
    for (severity, rule_id), n in sorted(by_rule.items(), key=lambda kv: (-kv[1], kv[0])):
        print(f"  {n:6d}  {severity:13s} {rule_id}", file=out)

    if findings:
        shown = findings if every else findings[:SHOWN]
        more = f" (first {SHOWN}; --all lists every one)" if len(shown) < len(findings) else ""
        print(f"\nFindings{more}:", file=out)
        for v in shown:
            print(f"  [{v.severity}] {v.rule_id}: {label(v.object_id)}", file=out)
            print(f"      {v.message}", file=out)
    n = by_severity.get("sh:Violation", 0)
    print(f"\n{'FAIL' if n else 'OK'}: {n} violation(s)", file=out)


class Utf8:
    """A text sink over a binary stream: what is written goes out as UTF-8,
    line ends as given. Holds no buffer of its own and never closes the stream."""

    def __init__(self, out):
        self.out = out

    def write(self, text):
        return self.out.write(text.encode("utf-8"))


def write_json(findings, out):
    """One JSON array, one object per finding with the FIELDS as keys."""
    import json

    text = Utf8(out)
    text.write("[")
    for i, v in enumerate(findings):
        text.write(",\n  " if i else "\n  ")
        text.write(json.dumps(dict(zip(FIELDS, values(v))), ensure_ascii=False))
    text.write("\n]\n" if findings else "]\n")


def write_csv(findings, out):
    """RFC 4180: a header row of the FIELDS, one row per finding, CRLF line ends."""
    import csv

    text = Utf8(out)
    rows = csv.writer(text)  # the default dialect: CRLF, quotes only where needed
    rows.writerow(FIELDS)
    rows.writerows(values(v) for v in findings)


SHACL = "http://www.w3.org/ns/shacl#"
_SEVERITIES = {"sh:Violation": "sh:Violation", "sh:Warning": "sh:Warning", "sh:Info": "sh:Info"}
# Turtle's string escapes; the other control characters as \\u00XX.
_ESCAPES = {'"': '\\"', "\\": "\\\\", "\n": "\\n", "\r": "\\r", "\t": "\\t"}
_ESCAPES.update({chr(c): f"\\u{c:04X}" for c in [*range(0x20), 0x7F] if chr(c) not in _ESCAPES})
_TO_ESCAPE = str.maketrans(_ESCAPES)


def turtle_string(text):
    return '"' + text.translate(_TO_ESCAPE) + '"'


def write_turtle(findings, out):
    """One sh:ValidationReport, which conforms exactly when there are no
    results, and one sh:ValidationResult per finding, linked by sh:result."""
    text = Utf8(out)
    text.write(f"@prefix sh: <{SHACL}> .\n\n"
               f"_:report a sh:ValidationReport ;\n    sh:conforms {'false' if findings else 'true'} .\n")
    for v in findings:
        path = iris.property_iri(v.property)
        # SHACL's severity for a shape that names none is sh:Violation.
        text.write(f"\n_:report sh:result [\n    a sh:ValidationResult ;\n"
                   f"    sh:resultSeverity {_SEVERITIES.get(v.severity, 'sh:Violation')} ;\n"
                   f"    sh:focusNode <{iris.focus_node(v.object_id)}> ;\n"
                   + (f"    sh:resultPath <{path}> ;\n" if path else "")
                   + f"    sh:resultMessage {turtle_string(v.message)} ;\n"
                   f"    sh:sourceShape <{iris.shape_iri(v.rule_id)}> ;\n"
                   f"    sh:sourceConstraintComponent <{iris.RULE_COMPONENT}>\n] .\n")


WRITERS = {"json": write_json, "csv": write_csv, "turtle": write_turtle}
