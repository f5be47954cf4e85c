"""The job's reports of a run's findings other than its readable text: JSON,
CSV and a SHACL validation report in Turtle. Each writer takes the findings in
the run's order and a binary stream, which gets UTF-8. json, csv and iris
(whose large Unicode patterns take a while to compile) are imported by their
writers only: most runs ask for none of them."""

# A finding's fields in the reports, named as its attributes ("class" is class_).
FIELDS = ("severity", "rule_id", "object_id", "class", "name", "property", "message", "description")


def values(finding):
    """The finding's fields in FIELDS order."""
    return (finding.severity, finding.rule_id, finding.object_id, finding.class_, finding.name, finding.property,
            finding.message, finding.description)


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
SEVERITIES = {"sh:Violation", "sh:Warning", "sh:Info"}
# Turtle's string escapes; the other control characters as \\u00XX.
_ESCAPES = {'"': '\\"', "\\": "\\\\", "\n": "\\n", "\r": "\\r", "\t": "\\t"}
_ESCAPES.update({chr(c): f"\\u{c:04X}" for c in [*range(0x20), 0x7F] if chr(c) not in _ESCAPES})
_TO_ESCAPE = str.maketrans(_ESCAPES)


def turtle_string(text):
    return '"' + text.translate(_TO_ESCAPE) + '"'


def write_turtle(findings, out):
    """One sh:ValidationReport, which conforms exactly when there are no
    results, and one sh:ValidationResult per finding, linked by sh:result."""
    from . import iris

    text = Utf8(out)
    text.write(f"@prefix sh: <{SHACL}> .\n\n"
               f"_:report a sh:ValidationReport ;\n    sh:conforms {'false' if findings else 'true'} .\n")
    # Many findings share a rule and a property: each IRI is made once.
    paths, shapes = {}, {}
    for v in findings:
        path = paths.get(v.property) or paths.setdefault(v.property, iris.property_iri(v.property))
        shape = shapes.get(v.rule_id) or shapes.setdefault(v.rule_id, iris.shape_iri(v.rule_id))
        # SHACL's severity for a shape that names none is sh:Violation.
        text.write(f"\n_:report sh:result [\n    a sh:ValidationResult ;\n"
                   f"    sh:resultSeverity {v.severity if v.severity in SEVERITIES else 'sh:Violation'} ;\n"
                   f"    sh:focusNode <{iris.focus_node(v.object_id)}> ;\n"
                   + (f"    sh:resultPath <{path}> ;\n" if path else "")
                   + f"    sh:resultMessage {turtle_string(v.message)} ;\n"
                   f"    sh:sourceShape <{shape}> ;\n"
                   f"    sh:sourceConstraintComponent <{iris.RULE_COMPONENT}>\n] .\n")


WRITERS = {"json": write_json, "csv": write_csv, "turtle": write_turtle}
