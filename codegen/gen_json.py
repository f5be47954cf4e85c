"""Emits the JSON reader data of every class: its own member keys, their key
order, a member accessor and the step to the parent record. The one reading
procedure (class_model/src/json_reader.cpp) runs on these tables."""

from __future__ import annotations

import unicodedata

from gen_records import banner, header_path
from schema import Class, Schema

CHUNKS = 8  # translation units the reader tables are split over

# Characters a type error writes as \u{...} inside a quoted string: control,
# format, private-use, surrogate and unassigned code points, white space other
# than the blank, combining (grapheme-extending) marks and the default-ignorable
# Hangul fillers. Taken from the Unicode database of the generating Python.
_ESCAPED_CATEGORIES = frozenset({"Cc", "Cf", "Co", "Cs", "Cn", "Zs", "Zl", "Zp", "Mn", "Me"})
_EXTRA_ESCAPED = frozenset({0x115F, 0x1160, 0x3164, 0xFFA0})


def chunk_of(schema: Schema, c: Class) -> int:
    return list(schema.classes).index(c.name) % CHUNKS


def outputs(schema: Schema) -> list[str]:
    return [f"src/json_readers_{i:02d}.cpp" for i in range(CHUNKS)] + ["src/json_readers_index.cpp"]


def own_keys(c: Class) -> list[tuple[str, str]]:
    """(JSON key, C++ member) of the class's own members in record order; a
    root class starts with its identifier."""
    keys = [("id", "id")] if c.parent is None else []
    return keys + [(a.key, a.cpp_name) for a in c.members]


def key_order(keys: list[str]) -> list[int]:
    """Positions of the keys in ascending byte order of their UTF-8 texts."""
    return sorted(range(len(keys)), key=lambda i: keys[i].encode("utf-8"))


def _reader_name(name: str) -> str:
    return f"kReader{name}"


def _class_reader(c: Class) -> str:
    keys = own_keys(c)
    if len(keys) > 255:
        raise ValueError(f"{c.name}: more own members than the key index holds")
    n = c.name
    out = []
    if keys:
        key_list = ", ".join(f'"{k}"' for k, _ in keys)
        order = ", ".join(str(i) for i in key_order([k for k, _ in keys]))
        out.append(f"constexpr std::string_view kKeys{n}[] = {{{key_list}}};")
        out.append(f"constexpr std::uint8_t kByKey{n}[] = {{{order}}};")
        out.append(f"static Slot slot{n}(void* record, std::size_t member) {{")
        out.append(f"  auto& r = *static_cast<{n}*>(record);")
        out.append("  switch (member) {")
        for i, (_, member) in enumerate(keys):
            out.append(f"    case {i}: return &r.{member};")
        out.append("    default: return {};")
        out.append("  }\n}")
    if c.parent:
        out.append(f"static void* up{n}(void* record) {{ return static_cast<{c.parent}*>(static_cast<{n}*>(record)); }}")
    fields = (f"kKeys{n}, kByKey{n}, &slot{n}" if keys else "{}, {}, nullptr")
    parent = (f"&{_reader_name(c.parent)}, &up{n}" if c.parent else "nullptr, nullptr")
    out.append(f'constinit const ClassReader {_reader_name(n)}{{"{n}", {fields}, {parent}}};\n')
    return "\n".join(out)


def _chunk(schema: Schema, index: int) -> str:
    classes = [c for c in schema.classes.values() if chunk_of(schema, c) == index]
    declared = sorted({c.name for c in classes} | {c.parent for c in classes if c.parent})
    out = [banner("schema/*.cls"), "#include <cstdint>\n", '#include "cimstructs/json_reader.hpp"']
    out += [f'#include "{header_path(c)}"' for c in classes]
    out.append("\nnamespace cimstructs::json::generated {\n")
    out += [f"extern const ClassReader {_reader_name(name)};" for name in declared]
    out.append("")
    out += [_class_reader(c) for c in classes]
    out.append("}  // namespace cimstructs::json::generated\n")
    return "\n".join(out)


def escaped_ranges() -> list[tuple[int, int]]:
    ranges: list[tuple[int, int]] = []
    for cp in range(0x110000):
        escaped = cp in _EXTRA_ESCAPED or (
            cp != 0x20 and unicodedata.category(chr(cp)) in _ESCAPED_CATEGORIES)
        if not escaped:
            continue
        if ranges and ranges[-1][1] == cp - 1:
            ranges[-1] = (ranges[-1][0], cp)
        else:
            ranges.append((cp, cp))
    return ranges


def _index(schema: Schema) -> str:
    names = list(schema.classes)
    rows = "\n".join(f"    &generated::{_reader_name(n)}," for n in names)
    ranges = "\n".join(f"    {{0x{a:X}, 0x{b:X}}}," for a, b in escaped_ranges())
    return (banner("schema/*.cls") + "#include <cstddef>\n#include <iterator>\n\n"
            '#include "cimstructs/json_reader.hpp"\n'
            '#include "cimstructs/class_id.hpp"\n\n'
            "namespace cimstructs::json {\n\n"
            "namespace generated {\n"
            + "".join(f"extern const ClassReader {_reader_name(n)};\n" for n in names) +
            "}  // namespace generated\n\n"
            "const ClassReader& class_reader(ClassId id) {\n"
            f"  static constexpr const ClassReader* kReaders[] = {{\n{rows}\n  }};\n"
            f"  static_assert(std::size(kReaders) == kClassCount);\n"
            "  return *kReaders[static_cast<std::size_t>(id)];\n"
            "}\n\n"
            f"// Unicode {unicodedata.unidata_version}.\n"
            "std::span<const detail::CodeRange> detail::escaped_code_points() {\n"
            f"  static constexpr detail::CodeRange kRanges[] = {{\n{ranges}\n  }};\n"
            "  return kRanges;\n"
            "}\n\n"
            "}  // namespace cimstructs::json\n")


def generate(schema: Schema) -> dict[str, str]:
    files = {f"src/json_readers_{i:02d}.cpp": _chunk(schema, i) for i in range(CHUNKS)}
    files["src/json_readers_index.cpp"] = _index(schema)
    return files
