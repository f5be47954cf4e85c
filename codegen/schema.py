"""Loads the class schema (schema/*.cls) and derives what the generators need.

Every fact about a class lives in one data row; this module only parses,
checks and derives (snake names, member kinds, inheritance chains)."""

from __future__ import annotations

import dataclasses
import pathlib
import re

PROFILES = ("DL", "DY", "EQ", "EQBD", "FH", "GL", "OP", "SC", "SSH", "SV", "TP")
NAMESPACE_PREFIXES = ("cim", "dm", "eu", "md", "rdf")
LITERAL_TYPES = ("string", "dateTime", "gMonthDay", "anyURI", "double", "integer", "boolean")
DATATYPES = LITERAL_TYPES + ("reference", "enumeration")

# Names the snake rule alone would not give.
KEY_OVERRIDES = {
    "ExcBBC.switch": "switch_",
    "PFVArType2Common1.ref": "ref_",
    "DiagramObject.IdentifiedObject": "identified_object_",
}

CPP_KEYWORDS = frozenset(
    "alignas alignof and and_eq asm auto bitand bitor bool break case catch char "
    "char8_t char16_t char32_t class compl concept const consteval constexpr "
    "constinit const_cast continue co_await co_return co_yield decltype default "
    "delete do double dynamic_cast else enum explicit export extern false float "
    "for friend goto if inline int long mutable namespace new noexcept not not_eq "
    "nullptr operator or or_eq private protected public register reinterpret_cast "
    "requires return short signed sizeof static static_assert static_cast struct "
    "switch template this thread_local throw true try typedef typeid typename union "
    "unsigned using virtual void volatile wchar_t while xor xor_eq".split())


def snake(name: str) -> str:
    """The snake rule: an underscore before an upper-case letter that follows a
    lower-case one, or that follows an upper-case one and precedes a lower-case
    one; then lower-case everything. Digits are neither case."""
    out = []
    for i, c in enumerate(name):
        if c.isupper() and i > 0:
            prev = name[i - 1]
            nxt = name[i + 1] if i + 1 < len(name) else ""
            if prev.islower() or (prev.isupper() and nxt.islower()):
                out.append("_")
        out.append(c.lower())
    return "".join(out)


def member_key(cls: str, attr: str) -> str:
    """JSON key (and member name) of an attribute."""
    qualified = f"{cls}.{attr}"
    if qualified in KEY_OVERRIDES:
        return KEY_OVERRIDES[qualified]
    if attr == "type":
        return "type_"
    return snake(attr)


def cpp_ident(key: str) -> str:
    return key + "_" if key in CPP_KEYWORDS else key


@dataclasses.dataclass
class Attribute:
    cls: str
    name: str
    datatype: str          # one of DATATYPES
    many: bool
    ns: str
    profiles: list[str]    # empty: ATTR_RDF row only, no member
    source: str

    @property
    def qualified(self) -> str:
        return f"{self.cls}.{self.name}"

    @property
    def is_member(self) -> bool:
        return bool(self.profiles)

    @property
    def key(self) -> str:
        return member_key(self.cls, self.name)

    @property
    def cpp_name(self) -> str:
        return cpp_ident(self.key)

    @property
    def kind(self) -> str:
        """Member kind of the record pattern."""
        if self.datatype in ("reference", "enumeration"):
            return "mrid_list" if self.many else "uri_ref"
        if self.many:
            return "text_list"
        return {"double": "float", "integer": "integer", "boolean": "boolean"}.get(self.datatype, "text")

    @property
    def rdf_kind(self) -> int:
        return {"reference": 1, "enumeration": 2}.get(self.datatype, 0)


@dataclasses.dataclass
class Class:
    name: str
    parent: str | None
    ns: str
    profiles: list[str]
    attributes: list[Attribute]
    source: str

    @property
    def members(self) -> list[Attribute]:
        return [a for a in self.attributes if a.is_member]

    @property
    def snake(self) -> str:
        return snake(self.name)

    @property
    def module(self) -> str:
        return snake(self.name) + "_mod"


class SchemaError(Exception):
    pass


_HEADER = re.compile(r"^(\w+)\s*:\s*(\w+|-)\s*\|\s*(\w+)\s*\|\s*([\w ]+?)\s*$")


def _parse_file(path: pathlib.Path, classes: dict[str, Class]) -> None:
    current: Class | None = None
    for lineno, raw in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        where = f"{path.name}:{lineno}"
        line = raw.split("#", 1)[0].rstrip()
        if not line.strip():
            continue
        if not line[0].isspace():
            m = _HEADER.match(line)
            if not m:
                raise SchemaError(f"{where}: bad class line: {raw!r}")
            name, parent, ns, profiles = m.groups()
            if name in classes:
                raise SchemaError(f"{where}: class {name} defined twice (also {classes[name].source})")
            current = Class(name, None if parent == "-" else parent, ns, profiles.split(), [], where)
            classes[name] = current
            continue
        if current is None:
            raise SchemaError(f"{where}: attribute before any class")
        cols = line.split()
        if len(cols) < 4:
            raise SchemaError(f"{where}: attribute line needs name, datatype, ns, profiles: {raw!r}")
        name, datatype, ns, *profiles = cols
        many = datatype.endswith("*")
        datatype = datatype.rstrip("*")
        if profiles == ["-"]:
            profiles = []
        current.attributes.append(Attribute(current.name, name, datatype, many, ns, profiles, where))


def _check(classes: dict[str, Class]) -> None:
    for c in classes.values():
        if c.parent is not None and c.parent not in classes:
            raise SchemaError(f"{c.source}: {c.name}: unknown parent {c.parent}")
        if c.ns not in NAMESPACE_PREFIXES:
            raise SchemaError(f"{c.source}: {c.name}: unknown namespace {c.ns}")
        if not c.profiles or len(set(c.profiles)) != len(c.profiles) or any(p not in PROFILES for p in c.profiles):
            raise SchemaError(f"{c.source}: {c.name}: bad profile list {c.profiles}")
        names = [a.name for a in c.attributes]
        if names != sorted(names) or len(set(names)) != len(names):
            raise SchemaError(f"{c.source}: {c.name}: attributes not in strictly ascending byte order")
        for a in c.attributes:
            if a.datatype not in DATATYPES:
                raise SchemaError(f"{a.source}: {a.qualified}: unknown datatype {a.datatype}")
            if a.ns not in NAMESPACE_PREFIXES:
                raise SchemaError(f"{a.source}: {a.qualified}: unknown namespace {a.ns}")
            if a.many and a.datatype not in ("reference", "anyURI"):
                raise SchemaError(f"{a.source}: {a.qualified}: only references and anyURI can be many-valued")
            if not a.is_member and a.datatype != "reference":
                raise SchemaError(f"{a.source}: {a.qualified}: a row without profiles must be a reference")
            for p in a.profiles:
                if p not in PROFILES or p not in c.profiles:
                    raise SchemaError(f"{a.source}: {a.qualified}: profile {p} not a profile of {c.name}")
    # Inheritance must be acyclic and member keys unique along each chain.
    for c in classes.values():
        seen, keys, k = set(), {"id": "(identifier)"}, c
        while k is not None:
            if k.name in seen:
                raise SchemaError(f"{c.name}: inheritance cycle")
            seen.add(k.name)
            for a in k.members:
                if a.key in keys:
                    raise SchemaError(f"{c.name}: member key {a.key} of {a.qualified} clashes with {keys[a.key]}")
                keys[a.key] = a.qualified
            k = classes.get(k.parent) if k.parent else None


class Schema:
    def __init__(self, classes: dict[str, Class]):
        self.rules_dir: pathlib.Path | None = None
        self.classes = dict(sorted(classes.items()))
        self.children: dict[str, list[str]] = {n: [] for n in self.classes}
        for c in self.classes.values():
            if c.parent:
                self.children[c.parent].append(c.name)

    def chain(self, cls: Class) -> list[Class]:
        """The class and its ancestors, root first."""
        out = []
        k: Class | None = cls
        while k is not None:
            out.append(k)
            k = self.classes[k.parent] if k.parent else None
        return out[::-1]

    def all_members(self, cls: Class) -> list[Attribute]:
        return [a for k in self.chain(cls) for a in k.members]

    def is_parent(self, cls: Class) -> bool:
        return bool(self.children[cls.name])

    def attributes(self) -> list[Attribute]:
        return sorted((a for c in self.classes.values() for a in c.attributes), key=lambda a: a.qualified)


def load(schema_dir: pathlib.Path) -> Schema:
    classes: dict[str, Class] = {}
    for path in sorted(schema_dir.glob("*.cls")):
        _parse_file(path, classes)
    _check(classes)
    return Schema(classes)
