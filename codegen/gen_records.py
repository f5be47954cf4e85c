"""Emits the class records, the registries and the profile tables."""

from __future__ import annotations

from schema import Attribute, Class, Schema

CHUNKS = 16  # translation units the records are split over

CPP_TYPE = {
    "text": "std::string",
    "float": "std::optional<double>",
    "integer": "std::optional<std::int64_t>",
    "boolean": "std::optional<bool>",
    "uri_ref": "std::optional<UriRef>",
    "mrid_list": "std::vector<MridRef>",
    "text_list": "std::vector<std::string>",
}

NAMESPACE_IRIS = {
    "cim": "http://iec.ch/TC57/CIM100#",
    "dm": "http://iec.ch/TC57/61970-552/DifferenceModel/1#",
    "eu": "http://iec.ch/TC57/CIM100-European#",
    "md": "http://iec.ch/TC57/61970-552/ModelDescription/1#",
    "rdf": "http://www.w3.org/1999/02/22-rdf-syntax-ns#",
}
XSD = "http://www.w3.org/2001/XMLSchema#"
PROFILE_IRIS = {
    "DL": "http://iec.ch/TC57/ns/CIM/DiagramLayout-EU/3.0",
    "DY": "http://iec.ch/TC57/ns/CIM/Dynamics-EU/1.0",
    "EQ": "http://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0",
    "EQBD": "http://iec.ch/TC57/ns/CIM/EquipmentBoundary-EU/3.0",
    "FH": "http://iec.ch/TC57/61970-552/ModelDescription/1",
    "GL": "http://iec.ch/TC57/ns/CIM/GeographicalLocation-EU/3.0",
    "OP": "http://iec.ch/TC57/ns/CIM/Operation-EU/3.0",
    "SC": "http://iec.ch/TC57/ns/CIM/ShortCircuit-EU/3.0",
    "SSH": "http://iec.ch/TC57/ns/CIM/SteadyStateHypothesis-EU/3.0",
    "SV": "http://iec.ch/TC57/ns/CIM/StateVariables-EU/3.0",
    "TP": "http://iec.ch/TC57/ns/CIM/Topology-EU/3.0",
}


def banner(sources: str) -> str:
    return f"// Generated from {sources} by codegen/generate.py. Do not edit.\n"


def header_path(c: Class) -> str:
    return f"cimstructs/{c.module}.hpp"


def chunk_of(schema: Schema, c: Class) -> int:
    return list(schema.classes).index(c.name) % CHUNKS


def outputs(schema: Schema) -> list[str]:
    files = ["include/cimstructs/class_id.hpp", "include/cimstructs/all_classes.hpp"]
    files += [f"include/{header_path(c)}" for c in schema.classes.values()]
    files += [f"src/records_{i:02d}.cpp" for i in range(CHUNKS)]
    files += [f"src/registry_gen_{i:02d}.cpp" for i in range(CHUNKS)]
    files += ["src/registry_gen.cpp", "src/profile_meta_gen.cpp", "src/class_tree_gen.cpp"]
    return files


def _class_id(schema: Schema) -> str:
    names = ",\n  ".join(schema.classes)
    return (banner("schema/*.cls") + "#pragma once\n\n#include <cstddef>\n#include <cstdint>\n\n"
            "namespace cimstructs {\n\n"
            f"enum class ClassId : std::uint16_t {{\n  {names}\n}};\n\n"
            f"inline constexpr std::size_t kClassCount = {len(schema.classes)};\n\n"
            "}  // namespace cimstructs\n")


def _record_header(schema: Schema, c: Class) -> str:
    parent = schema.classes[c.parent] if c.parent else None
    include = f'#include "{header_path(parent)}"' if parent else '#include "cimstructs/record_io.hpp"'
    base = f" : {parent.name}" if parent else ""
    members = []
    if parent is None:
        members.append("  std::string id;")
    for a in c.members:
        members.append(f"  {CPP_TYPE[a.kind]} {a.cpp_name};  // {a.qualified}")
    body = "\n".join(members)
    return (banner(f"schema/{c.source.split(':')[0]}") + "#pragma once\n\n"
            '#include "cimstructs/class_id.hpp"\n' + include + "\n\n"
            "namespace cimstructs {\n\n"
            f"struct {c.name}{base} {{\n"
            f"  static constexpr ClassId kClassId = ClassId::{c.name};\n"
            f'  static constexpr std::string_view kTypeName = "{c.name}";\n'
            f'  static constexpr std::string_view kExpectedType = "struct {c.name}";\n'
            + (body + "\n" if body else "") +
            "\n"
            f"  static {c.name} from_block(const RdfBlock& block) {{ return io::from_block<{c.name}>(block); }}\n"
            "  RdfBlock to_block() const { return io::to_block(*this); }\n"
            "  Json to_json_value() const { return io::to_json_value(*this); }\n"
            "  // Sets the member of a qualified property name, own or inherited.\n"
            "  bool read_field(std::string_view key, const FieldValue& value);\n"
            "  void put_fields(RdfBlock& block) const;\n"
            "  void serialize(Json& object) const;\n"
            f"  bool operator==(const {c.name}&) const = default;\n"
            "};\n\n"
            "}  // namespace cimstructs\n")


def _read_field(schema: Schema, c: Class) -> str:
    by_len: dict[int, list[Attribute]] = {}
    for a in c.members:
        by_len.setdefault(len(a.qualified), []).append(a)
    fallback = f"{c.parent}::read_field(key, value)" if c.parent else "false"
    lines = [f"bool {c.name}::read_field(std::string_view key, const FieldValue& value) {{"]
    if by_len:
        lines.append("  switch (key.size()) {")
        for n in sorted(by_len):
            lines.append(f"    case {n}:")
            for a in by_len[n]:
                lines.append(f'      if (key == "{a.qualified}") {{ io::read(value, this->{a.cpp_name}); return true; }}')
            lines.append("      break;")
        lines.append("    default:\n      break;\n  }")
    else:
        lines.append("  (void)key;\n  (void)value;")
    lines.append(f"  return {fallback};\n}}\n")
    return "\n".join(lines)


def _put_fields(c: Class) -> str:
    lines = [f"void {c.name}::put_fields(RdfBlock& block) const {{"]
    if c.parent:
        lines.append(f"  {c.parent}::put_fields(block);")
    for a in c.members:
        lines.append(f'  io::put(block, "{a.qualified}", this->{a.cpp_name});')
    if not c.parent and not c.members:
        lines.append("  (void)block;")
    lines.append("}\n")
    return "\n".join(lines)


def _serialize(c: Class) -> str:
    lines = [f"void {c.name}::serialize(Json& object) const {{"]
    lines.append(f"  {c.parent}::serialize(object);" if c.parent else '  io::write(object, "id", this->id);')
    for a in c.members:
        lines.append(f'  io::write(object, "{a.key}", this->{a.cpp_name});')
    lines.append("}\n")
    return "\n".join(lines)


def _records_chunk(schema: Schema, index: int) -> str:
    classes = [c for c in schema.classes.values() if chunk_of(schema, c) == index]
    out = [banner("schema/*.cls")]
    out += [f'#include "{header_path(c)}"' for c in classes]
    out.append("\nnamespace cimstructs {\n")
    for c in classes:
        out += [_read_field(schema, c), _put_fields(c), _serialize(c)]
    out.append("}  // namespace cimstructs\n")
    return "\n".join(out)


def _registry(schema: Schema) -> str:
    """The two maps, filled by one function per chunk so the constructor
    templates of all classes do not land in one slow translation unit."""
    out = [banner("schema/*.cls"), '#include "cimstructs/registry.hpp"', "", "namespace cimstructs {", ""]
    out += [f"void register_blocks_{i:02d}(BlockRegistry& map);\nvoid register_json_{i:02d}(JsonRegistry& map);"
            for i in range(CHUNKS)]
    for kind, fn in (("BlockRegistry", "registry"), ("JsonRegistry", "json_registry")):
        part = "blocks" if fn == "registry" else "json"
        # Never destroyed: a thread still decoding when the process exits reads it.
        out += ["", f"const {kind}& {fn}() {{", f"  static const {kind}& map = *new {kind}([] {{", f"    {kind} m;",
                f"    m.reserve({len(schema.classes)});"]
        out += [f"    register_{part}_{i:02d}(m);" for i in range(CHUNKS)]
        out += ["    return m;", "  }());", "  return map;", "}"]
    out += ["", "}  // namespace cimstructs", ""]
    return "\n".join(out)


def _registry_chunk(schema: Schema, index: int) -> str:
    classes = [c for c in schema.classes.values() if chunk_of(schema, c) == index]
    out = [banner("schema/*.cls"), '#include "cimstructs/registry.hpp"']
    out += [f'#include "{header_path(c)}"' for c in classes]
    out += ["", "namespace cimstructs {", "", f"void register_blocks_{index:02d}(BlockRegistry& map) {{"]
    out += [f'  map.emplace("{c.name}", &make_from_block<{c.name}>);' for c in classes]
    out += ["}", "", f"void register_json_{index:02d}(JsonRegistry& map) {{"]
    out += [f'  map.emplace("{c.name}", &make_from_json<{c.name}>);' for c in classes]
    out += ["}", "", "}  // namespace cimstructs", ""]
    return "\n".join(out)


def _profile_meta(schema: Schema) -> str:
    lists: dict[tuple[str, ...], str] = {}

    def plist(profiles: list[str]) -> str:
        key = tuple(profiles)
        if key not in lists:
            lists[key] = f"kProfiles{len(lists)}"
        return lists[key]

    def rdf_datatype(a: Attribute) -> str:
        if a.rdf_kind == 1:
            return ""
        if a.rdf_kind == 2:
            return NAMESPACE_IRIS["cim"]
        return XSD + a.datatype

    classes = list(schema.classes.values())
    attrs = schema.attributes()
    type_origins = [f'    {{"{c.name}", {plist(c.profiles)}}},' for c in classes]
    attr_origins = [f'    {{"{a.qualified}", {plist(a.profiles)}}},' for a in attrs if a.is_member]
    type_ns = [f'    {{"{c.name}", "{NAMESPACE_IRIS[c.ns]}"}},' for c in classes]
    attr_rdf = [f'    {{"{a.qualified}", "{NAMESPACE_IRIS[a.ns]}", "{rdf_datatype(a)}", {a.rdf_kind}}},' for a in attrs]
    profile_uris = [f'    {{"{k}", "{v}"}},' for k, v in sorted(PROFILE_IRIS.items())]
    namespaces = [f'    {{"{k}", "{v}"}},' for k, v in sorted(NAMESPACE_IRIS.items())]
    list_defs = [f"constexpr std::string_view {name}[] = {{{', '.join(f'{chr(34)}{p}{chr(34)}' for p in key)}}};"
                 for key, name in lists.items()]

    tables = [("OriginRow", "TYPE_ORIGINS", type_origins), ("OriginRow", "ATTR_ORIGINS", attr_origins),
              ("NamespaceRow", "TYPE_NS", type_ns), ("AttrRdfRow", "ATTR_RDF", attr_rdf),
              ("ProfileUriRow", "PROFILE_URIS", profile_uris), ("NamespaceRow", "CIM_NAMESPACES", namespaces)]
    arrays = "".join(f"constexpr {t} k{n}[] = {{\n" + "\n".join(rows) + "\n};\n\n" for t, n, rows in tables)
    spans = "".join(f"const std::span<const {t}> {n}{{k{n}}};\n" for t, n, _ in tables)
    return (banner("schema/*.cls") + '#include "cimstructs/profile_meta.hpp"\n#include "cimstructs/constants.hpp"\n\n'
            "namespace cimstructs {\nnamespace {\n\n" + "\n".join(list_defs) + "\n\n" + arrays
            + "}  // namespace\n\n" + spans + f'const std::string_view XSD_NAMESPACE = "{XSD}";\n\n'
            "}  // namespace cimstructs\n")


def _class_tree(schema: Schema) -> str:
    rows = "\n".join(f'    {{"{c.name}", "{c.parent or ""}"}},' for c in schema.classes.values())
    return (banner("schema/*.cls") + '#include "cimstructs/registry.hpp"\n\n#include <algorithm>\n#include <iterator>\n\n'
            "namespace cimstructs {\nnamespace {\n\nstruct ParentRow {\n  std::string_view name;\n  std::string_view parent;\n};\n\n"
            f"// Sorted by class name.\nconstexpr ParentRow kParents[] = {{\n{rows}\n}};\n\n}}  // namespace\n\n"
            "std::string_view parent_class(std::string_view class_name) {\n"
            "  auto it = std::lower_bound(std::begin(kParents), std::end(kParents), class_name,\n"
            "                             [](const ParentRow& r, std::string_view n) { return r.name < n; });\n"
            "  return it != std::end(kParents) && it->name == class_name ? it->parent : std::string_view();\n}\n\n"
            "}  // namespace cimstructs\n")


def generate(schema: Schema) -> dict[str, str]:
    files = {
        "src/class_tree_gen.cpp": _class_tree(schema),
        "include/cimstructs/class_id.hpp": _class_id(schema),
        "include/cimstructs/all_classes.hpp": banner("schema/*.cls") + "#pragma once\n\n" + "".join(
            f'#include "{header_path(c)}"\n' for c in schema.classes.values()),
        "src/registry_gen.cpp": _registry(schema),
        "src/profile_meta_gen.cpp": _profile_meta(schema),
    }
    for c in schema.classes.values():
        files[f"include/{header_path(c)}"] = _record_header(schema, c)
    for i in range(CHUNKS):
        files[f"src/records_{i:02d}.cpp"] = _records_chunk(schema, i)
        files[f"src/registry_gen_{i:02d}.cpp"] = _registry_chunk(schema, i)
    return files
