"""Emits the generated constraint sets from rules/*.rules (format: rules/README.md).

Each set becomes check functions (one per row, named by the naming rule), an
entry that runs them in order, and a row in the registry of sets the
validation driver dispatches through."""

from __future__ import annotations

import dataclasses
import json
import pathlib
import re
import shlex

from schema import Attribute, Schema, snake

CHECKS_PER_FILE = 150  # split large sets so a parallel build stays fast
NAME_LIMIT = 100

FAMILIES = {"upper1", "lower1", "required", "required_assoc", "valuetype", "valuetypes", "compound",
            "datatype", "enum", "range", "in", "targetclass", "pair", "either", "crosstype", "xone", "required_value",
            "in_required"}
# Families that count what objects of other classes name, and the texts and
# curves of one object (their rows: rules/README.md).
FAMILIES |= {"terminals", "terminals_or", "terminals_and", "grounding_phase", "referenced_by", "class_count",
             "length", "curve_values"}
COUNT_BOUNDS = {"min": "Min", "max": "Max", "exactly": "Exactly"}
# Families whose property names a member of the counting class, not of the
# visited one.
COUNTING = {"terminals", "grounding_phase", "referenced_by"}
BOUNDS = {"minInclusive": "MinInclusive", "minExclusive": "MinExclusive",
          "maxInclusive": "MaxInclusive", "maxExclusive": "MaxExclusive"}
XSD = {"dateTime": "DateTime", "gMonthDay": "GMonthDay", "anyURI": "AnyUri"}
ORDERS = {"lt": "Less", "le": "LessOrEqual", "gt": "Greater"}


class RulesError(Exception):
    pass


@dataclasses.dataclass
class Check:
    cls: str
    prop: str
    kind: str
    family: str
    args: list[str]
    options: dict[str, str]
    rule_id: str
    name: str
    severity: str
    message: str
    description: str
    where: str
    function: str = ""
    property_text: str = ""  # the finding's property, when it differs from the name's


@dataclasses.dataclass
class RuleSet:
    name: str
    profile: str
    phase: str
    slot: int
    when: str
    entry: bool
    checks: list[Check]
    source: str
    declared: str = ""  # a profile the run's files must also declare

    @property
    def entry_name(self) -> str:
        return f"validate_{self.name}_shacl"

    @property
    def callable(self) -> str:
        """What the driver calls: the entry, or the single check."""
        return self.entry_name if self.entry else self.checks[0].function


def function_names(set_name: str, checks: list[Check]) -> None:
    """The naming rule: cut at 100 characters to 97 + `_etc`, then number
    equal names `_2`, `_3` in run order."""
    seen: dict[str, int] = {}
    for c in checks:
        if c.family == "xone":
            # Its property text names a condition, not an attribute: the class alone.
            name = f"check_{set_name}_shacl_{snake(c.cls)}_{c.kind}"
        else:
            cls, _, attr = c.prop.partition(".")
            # A row without property ("-") names only its class; a bare word enters once.
            words = [] if c.prop == "-" else [snake(cls)] + ([snake(attr)] if attr else [])
            name = "_".join([f"check_{set_name}_shacl_{snake(c.cls)}", *words, c.kind])
        if len(name) > NAME_LIMIT:
            name = name[:NAME_LIMIT - 3].rstrip("_") + "_etc"
        seen[name] = seen.get(name, 0) + 1
        c.function = name if seen[name] == 1 else f"{name}_{seen[name]}"


OVERRIDE = re.compile(r"^(severity|message|description|rule_id|name|kind|property)=(.*)$", re.DOTALL)
# A field whose value opens with a double quote is a quoted text, kept byte for byte.
QUOTED_FIELD = re.compile(r"[ \t]*((?:severity|message|description|rule_id|name|kind|property)=)?\"")
_JSON = json.JSONDecoder()


def _quoted(line: str, start: int, where: str) -> tuple[str, int]:
    """The quoted text opening at `start` and the index after its closing quote."""
    try:
        text, end = _JSON.raw_decode(line, start)
    except json.JSONDecodeError as e:
        raise RulesError(f"{where}: bad quoted text: {e.msg}") from None
    return text, end


def split_fields(line: str, where: str) -> list[str]:
    """The ` | `-separated fields of a check row, each stripped of blanks
    unless quoted."""
    fields = []
    pos = 0
    while True:
        m = QUOTED_FIELD.match(line, pos)
        if m:
            text, end = _quoted(line, m.end() - 1, where)
            fields.append((m.group(1) or "") + text)
            rest = line[end:].lstrip(" \t")
            if not rest:
                return fields
            if not rest.startswith("| "):
                raise RulesError(f"{where}: expected ' | ' after a quoted text")
            pos = len(line) - len(rest) + 2
        else:
            sep = line.find(" | ", pos)
            if sep < 0:
                fields.append(line[pos:].strip())
                return fields
            fields.append(line[pos:sep].strip())
            pos = sep + 3


def setting_value(value: str, where: str) -> str:
    """A setting's value: stripped, or the quoted text byte for byte."""
    value = value.strip()
    if not value.startswith('"'):
        return value
    text, end = _quoted(value, 0, where)
    if end != len(value):
        raise RulesError(f"{where}: text after a quoted value")
    return text


def _setting(settings: dict[str, str], key: str, family: str, assoc: bool) -> str | None:
    """A per-family setting, its association-end variant first."""
    if assoc and f"{key}.{family}.assoc" in settings:
        return settings[f"{key}.{family}.assoc"]
    return settings.get(f"{key}.{family}")


def _variant(settings: dict[str, str], key: str, family: str, args: list[str]) -> str | None:
    """A family's text for one variant: a range by its bound and value
    (`message.range.minInclusive.0`), a pair by its comparison (`message.pair.lt`)."""
    if family == "range" and len(args) == 2:
        return settings.get(f"{key}.range.{args[0]}.{args[1]}")
    if family == "pair" and args:
        return settings.get(f"{key}.pair.{args[0]}")
    return None


def _fill(template: str, values: dict[str, str], where: str) -> str:
    try:
        return template.format(**values)
    except KeyError as e:
        raise RulesError(f"{where}: unknown placeholder {e} in {template!r}") from None


def _subclasses(schema: Schema, name: str) -> list[str]:
    out = [name]
    for child in sorted(schema.children[name]):
        out += _subclasses(schema, child)
    return out


def expand_classes(schema: Schema, names: list[str], where: str) -> list[str]:
    """Allowed-class lists: `C+` stands for C and every class derived from it."""
    out = []
    for n in names:
        base = n[:-1] if n.endswith("+") else n
        if n.endswith("+"):
            if base not in schema.classes:
                raise RulesError(f"{where}: unknown class {base}")
            out += _subclasses(schema, base)
        else:
            out.append(n)
    return out


def _label(settings: dict[str, str], value: str, where: str) -> str:
    """`@label` stands for the set's setting `text.label`."""
    if not value.startswith("@"):
        return value
    key = "text." + value[1:]
    if key not in settings:
        raise RulesError(f"{where}: no setting {key}")
    return settings[key]


def parse(path: pathlib.Path, schema: Schema) -> RuleSet:
    settings: dict[str, str] = {}
    rows: list[tuple[str, str]] = []
    in_checks = False
    for lineno, raw in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        where = f"{path.name}:{lineno}"
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        if in_checks:
            rows.append((where, line))
        elif line == "checks:":
            in_checks = True
        else:
            key, sep, value = line.partition(":")
            if not sep:
                raise RulesError(f"{where}: expected 'key: value'")
            settings[key.strip()] = setting_value(value, where)
    for key in ("set", "profile", "phase", "slot", "when", "entry", "severity", "name"):
        if key not in settings:
            raise RulesError(f"{path.name}: missing setting '{key}'")
    checks = []
    for where, line in rows:
        fields = split_fields(line, where)
        overrides = {}
        positional = []
        for f in fields:
            m = OVERRIDE.match(f)
            if m:
                overrides[m.group(1)] = _label(settings, m.group(2), where)
            else:
                positional.append(f)
        if len(positional) == 3:
            # Compact row: class | property | family; texts from the set's templates.
            cls, prop, family_spec = positional
            kind = rule_id = name = None
        elif len(positional) >= 5:
            cls, prop, kind, family_spec, rule_id, *rest = positional
            name = None
            if settings["name"] == "given":
                if not rest:
                    raise RulesError(f"{where}: this set gives every check's name")
                name = rest[0]
        else:
            raise RulesError(f"{where}: a check is class | property | family, or "
                             "class | property | kind | family | rule id")
        words = shlex.split(family_spec)
        family, args = words[0], words[1:]
        options = {}
        for a in list(args):
            if a.startswith("via="):
                options["via"] = a.split("=", 1)[1]
                args.remove(a)
        if family not in FAMILIES:
            raise RulesError(f"{where}: unknown family {family!r}")
        first_allowed = args[0].removesuffix("+") if args else ""
        if family in ("valuetype", "valuetypes", "compound", "targetclass", "referenced_by", "crosstype"):
            args = expand_classes(schema, args, where)
        if prop == "-" and "property" not in overrides:
            raise RulesError(f"{where}: a row without property gives property=")
        decl, _, attr = prop.partition(".")
        assoc = attr[:1].isupper()  # association ends are named with a capital
        values = {"property": prop, "class": cls, "tag": settings.get(f"tag.{family}", ""),
                  "prefix": settings.get(f"prefix.{decl}", settings.get("prefix", "")), "allowed_qname": "",
                  "other": args[1] if family == "pair" and len(args) > 1 else ""}
        if family in ("valuetype", "compound") and args and args[0] in schema.classes:
            values["allowed_qname"] = f"{schema.classes[args[0]].ns}:{args[0]}"
        values["allowed_class"] = first_allowed
        kind = overrides.get("kind", kind or settings.get(f"suffix.{family}"))
        if not kind:
            raise RulesError(f"{where}: no name suffix for family {family}")
        rule_id = overrides.get("rule_id", rule_id)
        if rule_id is None:
            if "rule_id" not in settings:
                raise RulesError(f"{where}: no rule id and no rule_id template")
            rule_id = _fill(settings["rule_id"], values, where)
        if "name" in overrides:
            name = overrides["name"]
        elif name is None:
            mode = settings["name"]
            if mode == "strip":
                name = rule_id.split(":", 1)[1] if ":" in rule_id else rule_id
            elif "{" in mode:
                name = _fill(mode, values, where)
            else:
                raise RulesError(f"{where}: no name for this check")
        message = overrides.get("message", _variant(settings, "message", family, args)
                                or _setting(settings, "message", family, assoc))
        description = overrides.get("description", _variant(settings, "description", family, args)
                                    or _setting(settings, "description", family, assoc))
        if message is None or description is None:
            raise RulesError(f"{where}: no message/description for family {family}")
        message = _fill(message, values, where) if "{" in message else message
        checks.append(Check(cls, prop, kind, family, args, options, rule_id, name,
                            overrides.get("severity", settings["severity"]), message, description, where,
                            property_text=overrides.get("property", prop)))
    rs = RuleSet(settings["set"], settings["profile"], settings["phase"], int(settings["slot"]),
                 settings["when"], settings["entry"] == "yes", checks, path.name, settings.get("declared", ""))
    if rs.phase not in ("header", "local", "cross") or rs.when not in ("always", "nsm", "sm"):
        raise RulesError(f"{path.name}: bad phase or when")
    if not rs.entry and len(checks) != 1:
        raise RulesError(f"{path.name}: a set without entry must have exactly one check")
    function_names(rs.name, checks)
    return rs


def load(rules_dir: pathlib.Path, schema: Schema) -> list[RuleSet]:
    sets = [parse(p, schema) for p in sorted(rules_dir.glob("*.rules"))]
    names = [s.name for s in sets]
    if len(names) != len(set(names)):
        raise RulesError("a constraint set is defined twice")
    return sets


# --- C++ emission -----------------------------------------------------------------

def _attr(schema: Schema, visited: str, prop: str, where: str) -> Attribute:
    cls_name, _, attr_name = prop.partition(".")
    if visited not in schema.classes:
        raise RulesError(f"{where}: unknown class {visited}")
    chain = [c.name for c in schema.chain(schema.classes[visited])]
    if cls_name not in chain:
        raise RulesError(f"{where}: {prop} is no attribute of {visited}")
    for a in schema.classes[cls_name].members:
        if a.name == attr_name:
            return a
    raise RulesError(f"{where}: {prop} is not a record member")


def _member_ptr(schema: Schema, visited: str, prop: str, where: str) -> tuple[str, Attribute]:
    a = _attr(schema, visited, prop, where)
    return f"&{a.cls}::{a.cpp_name}", a


def _steps(schema: Schema, via: str, where: str) -> list[str]:
    steps = []
    for prop in via.split(","):
        cls = prop.split(".", 1)[0]
        ptr, a = _member_ptr(schema, cls, prop, where)
        if a.kind != "uri_ref":
            raise RulesError(f"{where}: path step {prop} is not a single reference")
        steps.append(f"fam::step<{cls}>({ptr})")
    return steps


def _count_bound(c: Check) -> tuple[str, int]:
    if len(c.args) != 2 or c.args[0] not in COUNT_BOUNDS or not c.args[1].isdigit():
        raise RulesError(f"{c.where}: {c.family} needs min|max|exactly N")
    return f"fam::CountBound::{COUNT_BOUNDS[c.args[0]]}", int(c.args[1])


def _counting_call(schema: Schema, c: Check, texts: str) -> str:
    """The families that judge identifiers by what other objects name."""
    if c.family == "terminals_or":
        return f"fam::terminals_or(d, {texts}, {int(c.args[0])})"
    if c.family == "terminals_and":
        return f"fam::terminals_and(d, {texts})"
    if c.family == "class_count":
        return f"fam::class_count(d, {texts}, {int(c.args[0])})"
    counting = c.prop.split(".", 1)[0]
    ptr, attr = _member_ptr(schema, counting, c.prop, c.where)
    if attr.kind != "uri_ref":
        raise RulesError(f"{c.where}: {c.prop} is not a single reference")
    if c.family == "terminals":
        bound, n = _count_bound(c)
        return f"fam::terminal_count<{counting}>(d, {texts}, {ptr}, {bound}, {n})"
    if c.family == "grounding_phase":
        if c.prop != "Terminal.ConductingEquipment":
            raise RulesError(f"{c.where}: grounding_phase counts Terminal.ConductingEquipment")
        return f"fam::grounding_phase(d, {texts})"
    for k in c.args:
        if counting not in [x.name for x in schema.chain(schema.classes[k])]:
            raise RulesError(f"{c.where}: {k} has no {c.prop}")
    return f"fam::referenced_by<{', '.join(c.args)}>(d, {texts}, {ptr})"


def _records(c: Check) -> set[str]:
    """The records a check's code reads, beside its own class."""
    if c.family in ("terminals_or", "terminals_and", "class_count"):
        return set()
    if c.family in COUNTING:
        return {c.prop.split(".", 1)[0], *c.args} if c.family == "referenced_by" else {c.prop.split(".", 1)[0]}
    return {c.cls} | {p.split(".", 1)[0] for p in c.options.get("via", "").split(",") if p}


def _call(schema: Schema, c: Check, texts: str, allowed: str | None) -> str:
    if c.family == "upper1":
        return f"fam::upper1(d, {texts})"
    if c.family in COUNTING or c.family in ("terminals_or", "terminals_and", "class_count"):
        return _counting_call(schema, c, texts)
    if c.family == "curve_values":
        if c.prop != "-" or len(c.args) != 1:
            raise RulesError(f"{c.where}: curve_values is a row without property naming the curve class")
        return (f"fam::curve_values<{c.cls}>(d, {texts}, &CurveData::curve, {cstr(c.args[0])}, &CurveData::y1value, "
                "&CurveData::y2value)")
    if c.family == "either":
        if len(c.args) != 2:
            raise RulesError(f"{c.where}: either is 'either Class.attr Class.attr'")
        one, other = (_member_ptr(schema, c.cls, a, c.where)[0] for a in c.args)
        return f"fam::either_present<{c.cls}>(d, {texts}, {one}, {other})"
    R = c.cls
    if c.family == "xone":
        if len(c.args) != 2:
            raise RulesError(f"{c.where}: xone names its two references")
        refs = [_member_ptr(schema, c.cls, a, c.where) for a in c.args]
        if any(a.kind != "uri_ref" for _, a in refs):
            raise RulesError(f"{c.where}: xone reads two single references")
        return f"fam::exactly_one<{R}>(d, {texts}, {refs[0][0]}, {refs[1][0]})"
    ptr, attr = _member_ptr(schema, c.cls, c.prop, c.where)
    if c.family in ("lower1", "required", "required_assoc"):
        return f"fam::required<{R}>(d, {texts}, {ptr})"
    if c.family in ("valuetype", "valuetypes", "compound"):
        steps = _steps(schema, c.options["via"], c.where) if "via" in c.options else []
        return f"fam::value_type<{R}>(d, {texts}, {ptr}, {allowed}" + "".join(", " + s for s in steps) + ")"
    if c.family == "datatype":
        if "via" in c.options:
            via = c.options["via"].split(",")
            *refs, last = via
            last_cls = last.split(".", 1)[0]
            last_ptr, last_attr = _member_ptr(schema, last_cls, last, c.where)
            xsd = c.args[0] if c.args else last_attr.datatype
            steps = _steps(schema, ",".join(refs), c.where) if refs else []
            return (f"fam::datatype_via<{R}>(d, {texts}, {ptr}, fam::Xsd::{XSD[xsd]}, {last_ptr}"
                    + "".join(", " + s for s in steps) + ")")
        xsd = c.args[0] if c.args else attr.datatype
        if xsd not in XSD:
            raise RulesError(f"{c.where}: no literal test for datatype {xsd}")
        return f"fam::datatype<{R}>(d, {texts}, {ptr}, fam::Xsd::{XSD[xsd]})"
    if c.family in ("enum", "in"):
        return f"fam::value_in<{R}>(d, {texts}, {ptr}, {allowed})"
    if c.family == "range":
        bound, value = c.args
        literal = value if attr.kind == "integer" else (value if any(ch in value for ch in ".eE") else value + ".0")
        if attr.kind == "integer":
            literal = f"std::int64_t{{{value}}}"
        return f"fam::range<{R}>(d, {texts}, {ptr}, fam::Bound::{BOUNDS[bound]}, {literal})"
    if c.family == "in_required":
        return f"fam::value_in_required<{R}>(d, {texts}, {ptr}, {allowed})"
    if c.family == "targetclass":
        return f"fam::target_class<{R}>(d, {texts}, {ptr}, {allowed})"
    if c.family == "length":
        bound, n = _count_bound(c)
        if attr.kind != "text" or bound.endswith("Exactly"):
            raise RulesError(f"{c.where}: length is min|max N on a text")
        return f"fam::string_length<{R}>(d, {texts}, {ptr}, {bound}, {n})"
    if c.family == "required_value":
        if len(c.args) != 1 or attr.kind != "uri_ref":
            raise RulesError(f"{c.where}: required_value takes one text, for a single reference or enumeration")
        return f"fam::required_value<{R}>(d, {texts}, {ptr}, {cstr(c.args[0])})"
    if c.family == "pair":
        if len(c.args) != 2 or c.args[0] not in ORDERS:
            raise RulesError(f"{c.where}: a pair is 'pair lt|le|gt Class.attr'")
        right_ptr, right = _member_ptr(schema, c.cls, c.args[1], c.where)
        # An Integer bound is compared as the nearest double.
        if not {attr.kind, right.kind} <= {"float", "integer"}:
            raise RulesError(f"{c.where}: a pair compares two Float or two Integer members, or a Float with an Integer")
        return f"fam::value_pair<{R}>(d, {texts}, {ptr}, {right_ptr}, fam::Order::{ORDERS[c.args[0]]})"
    if c.family == "crosstype":
        return f"fam::cross_value_type<{R}>(d, {texts}, {ptr}, {allowed})"
    raise RulesError(f"{c.where}: family {c.family} has no template")


def _allowed(c: Check) -> list[str] | None:
    if c.family in ("valuetype", "compound", "valuetypes", "enum", "in", "targetclass", "in_required", "crosstype"):
        if not c.args:
            raise RulesError(f"{c.where}: {c.family} needs its allowed values")
        if c.family == "crosstype":
            # A constant table in ascending byte order, each name once.
            return sorted(set(c.args), key=str.encode)
        return c.args
    return None


def _header_name(rs: RuleSet) -> str:
    return f"vuduvuziradav/generated/{rs.name}.hpp"


def _chunks(rs: RuleSet) -> list[list[Check]]:
    return [rs.checks[i:i + CHECKS_PER_FILE] for i in range(0, len(rs.checks), CHECKS_PER_FILE)] or [[]]


def _source_names(rs: RuleSet) -> list[str]:
    n = len(_chunks(rs))
    base = f"src/rules/generated_{rs.name}_shacl"
    return [f"{base}.cpp"] if n == 1 else [f"{base}_{i}.cpp" for i in range(n)]


def outputs(schema: Schema) -> list[str]:
    sets = load(schema.rules_dir, schema)
    files = ["include/vuduvuziradav/generated/all_sets.hpp", "src/rules/rule_sets_gen.cpp"]
    for rs in sets:
        files.append(f"include/{_header_name(rs)}")
        files += _source_names(rs)
    return files


def _texts(c: Check) -> str:
    parts = [c.rule_id, c.cls, c.property_text or c.prop, c.message, c.severity, c.name, c.description]
    return "{" + ", ".join(cstr(p) for p in parts) + "}"


def cstr(s: str) -> str:
    out = []
    for ch in s:
        if ch in '"\\':
            out.append("\\" + ch)
        elif ch.isascii() and ch.isprintable():
            out.append(ch)
        else:
            out.append("".join(f"\\x{b:02x}" for b in ch.encode("utf-8")) + '""')
    return '"' + "".join(out) + '"'


def generate(schema: Schema) -> dict[str, str]:
    sets = load(schema.rules_dir, schema)
    files: dict[str, str] = {}
    banner = "// Generated from rules/{} by codegen/generate.py. Do not edit.\n"
    for rs in sets:
        decls = "\n".join(f"fam::Violations {c.function}(const CimDataset& d);" for c in rs.checks)
        entry = f"fam::Violations {rs.entry_name}(const CimDataset& d);\n" if rs.entry else ""
        files[f"include/{_header_name(rs)}"] = (
            banner.format(rs.source) + "#pragma once\n\n#include \"vuduvuziradav/families.hpp\"\n\n"
            "namespace vuduvuziradav {\n\nusing cimdecoder::CimDataset;\n\n" + entry + decls +
            "\n\n}  // namespace vuduvuziradav\n")
        classes = sorted(set().union(*(_records(c) for c in rs.checks)))
        includes = "".join(f'#include "cimstructs/{schema.classes[k].module}.hpp"\n' for k in classes)
        for idx, (chunk, src) in enumerate(zip(_chunks(rs), _source_names(rs))):
            body = []
            for i, c in enumerate(chunk):
                allowed = _allowed(c)
                allowed_ref = None
                if allowed is not None:
                    body.append(f"constexpr std::string_view kAllowed{i}[] = {{{', '.join(cstr(a) for a in allowed)}}};")
                    allowed_ref = f"kAllowed{i}"
                body.append(f"constexpr fam::Texts kTexts{i} = {_texts(c)};")
                call = _call(schema, c, f'kTexts{i}', allowed_ref)
                if rs.phase == "cross":
                    call = f"fam::in_id_order({call})"  # merged model: not the files' order
                body.append(f"}}  // namespace\n\nfam::Violations {c.function}(const CimDataset& d) {{\n"
                            f"  return {call};\n}}\n\nnamespace {{")
            entry_code = ""
            if rs.entry and idx == 0:
                fns = ",\n    ".join(c.function for c in rs.checks)
                entry_code = (f"\nfam::Violations {rs.entry_name}(const CimDataset& d) {{\n"
                              f"  static constexpr fam::CheckFn kChecks[] = {{\n    {fns}}};\n"
                              f"  return fam::run_all(d, kChecks);\n}}\n")
            files[src] = (banner.format(rs.source) + f'#include "{_header_name(rs)}"\n' + includes +
                          "\nnamespace vuduvuziradav {\n\nusing namespace cimstructs;\n\nnamespace {\n\n" + "\n".join(body) +
                          "\n}  // namespace\n" + entry_code + "\n}  // namespace vuduvuziradav\n")
    # The registry of sets, which the driver reads to dispatch.
    rows = []
    for rs in sorted(sets, key=lambda s: (s.phase, s.profile, s.slot)):
        rows.append(f'    {{"{rs.profile}", Phase::{rs.phase.capitalize()}, {rs.slot}, When::{rs.when.capitalize()}, '
                    f'"{rs.name}", &{rs.callable}, "{rs.declared}"}},')
    files["include/vuduvuziradav/generated/all_sets.hpp"] = (
        banner.format("*.rules") + "#pragma once\n\n" +
        "".join(f'#include "{_header_name(rs)}"\n' for rs in sets))
    files["src/rules/rule_sets_gen.cpp"] = (
        banner.format("*.rules") + '#include "vuduvuziradav/rule_sets.hpp"\n'
        '#include "vuduvuziradav/generated/all_sets.hpp"\n\nnamespace vuduvuziradav {\n\n'
        "namespace {\nconst GeneratedSet kSets[] = {\n" + "\n".join(rows) +
        ("\n" if rows else "") + "    {}};\n}  // namespace\n\n"
        f"std::span<const GeneratedSet> generated_sets() {{ return {{kSets, {len(rows)}}}; }}\n\n"
        "}  // namespace vuduvuziradav\n")
    return files
