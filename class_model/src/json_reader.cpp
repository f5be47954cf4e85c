// The one JSON reading procedure of all class records.
//
// A record of class C is read level by level along its chain: C's own members
// (level 0), then its parent's, up to the root class. Keys are disjoint along
// a chain, so every key belongs to at most one level, and keys of no level
// ("_type" among them) are ignored. Errors are reported in this precedence:
//   for level 0, 1, ... up to the root:
//     1. the first duplicate or wrong-kind value of the level's own members,
//        in the order the members are visited (ascending key order for an
//        object);
//     2. the first absent required member of the level, in record order.
// The reading is one pass over the members that keeps the first error of the
// lowest level seen so far, then the per-level checks above.
#include "cimstructs/json_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace cimstructs::json {

namespace {

constexpr std::string_view kHex = "0123456789abcdef";

std::string type_error(const Json& found, std::string_view expected) {
  std::string message = "invalid type: ";
  message += describe(found);
  message += ", expected ";
  message += expected;
  return message;
}

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

template <class T>
std::optional<std::string> read_string_list(Json& value, std::vector<T>& member) {
  if (!value.is_array()) return type_error(value, "a sequence");
  auto& elements = value.get_ref<Json::array_t&>();
  member.clear();
  member.reserve(elements.size());
  for (Json& element : elements) {
    if (!element.is_string()) return type_error(element, "a string");
    member.push_back(T{std::move(element.get_ref<std::string&>())});
  }
  return std::nullopt;
}

// Reads one JSON value into a member; the value may be moved from. Returns
// the error message when the value is refused.
std::optional<std::string> read_into(Json& value, Slot slot) {
  return std::visit(
      Overloaded{
          [&](std::string* m) -> std::optional<std::string> {
            if (!value.is_string()) return type_error(value, "a string");
            *m = std::move(value.get_ref<std::string&>());
            return std::nullopt;
          },
          [&](std::optional<double>* m) -> std::optional<std::string> {
            switch (value.type()) {
              case Json::value_t::null: m->reset(); return std::nullopt;
              case Json::value_t::number_float: *m = value.get<double>(); return std::nullopt;
              case Json::value_t::number_integer: *m = static_cast<double>(value.get<std::int64_t>()); return std::nullopt;
              case Json::value_t::number_unsigned: *m = static_cast<double>(value.get<std::uint64_t>()); return std::nullopt;
              default: return type_error(value, "f64");
            }
          },
          [&](std::optional<std::int64_t>* m) -> std::optional<std::string> {
            switch (value.type()) {
              case Json::value_t::null: m->reset(); return std::nullopt;
              case Json::value_t::number_integer: *m = value.get<std::int64_t>(); return std::nullopt;
              case Json::value_t::number_unsigned: {
                auto n = value.get<std::uint64_t>();
                if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                  return "invalid value: " + describe(value) + ", expected i64";
                *m = static_cast<std::int64_t>(n);
                return std::nullopt;
              }
              default: return type_error(value, "i64");  // a float too, even when integral
            }
          },
          [&](std::optional<bool>* m) -> std::optional<std::string> {
            if (value.is_null()) m->reset();
            else if (value.is_boolean()) *m = value.get<bool>();
            else return type_error(value, "a boolean");
            return std::nullopt;
          },
          [&](std::optional<UriRef>* m) -> std::optional<std::string> {
            if (value.is_null()) m->reset();
            else if (value.is_string()) *m = UriRef{std::move(value.get_ref<std::string&>())};
            else return type_error(value, "a string");
            return std::nullopt;
          },
          [&](std::vector<MridRef>* m) { return read_string_list(value, *m); },
          [&](std::vector<std::string>* m) { return read_string_list(value, *m); },
      },
      slot);
}

bool required(const Slot& slot) {
  return std::holds_alternative<std::string*>(slot) || std::holds_alternative<std::vector<MridRef>*>(slot) ||
         std::holds_alternative<std::vector<std::string>*>(slot);
}

// Position of key among the reader's own keys, or -1.
int find_own(const ClassReader& reader, std::string_view key) {
  auto it = std::lower_bound(reader.by_key.begin(), reader.by_key.end(), key,
                             [&](std::uint8_t i, std::string_view k) { return reader.keys[i] < k; });
  if (it == reader.by_key.end() || reader.keys[*it] != key) return -1;
  return *it;
}

struct Level {
  const ClassReader* reader;
  void* record;       // this level's part of the record
  std::size_t first;  // offset of its own members in the seen flags
};

std::string array_text(const ClassReader& reader) {
  std::size_t n = reader.keys.size();
  return "struct " + std::string(reader.name) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

// The array form of a root class: element i is member i in record order.
std::optional<JsonError> read_array(const ClassReader& reader, Json::array_t& elements, void* record) {
  std::size_t n = reader.keys.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i >= elements.size())
      return JsonError{"invalid length " + std::to_string(i) + ", expected " + array_text(reader)};
    if (auto message = read_into(elements[i], reader.slot(record, i))) return JsonError{std::move(*message)};
  }
  if (elements.size() > n)
    return JsonError{"invalid length " + std::to_string(elements.size()) + ", expected fewer elements in array"};
  return std::nullopt;
}

void append_code_point(std::string& out, char32_t cp) {
  out += "\\u{";
  char digits[8];
  int n = 0;
  do {
    digits[n++] = kHex[cp & 0xF];
    cp >>= 4;
  } while (cp != 0);
  while (n > 0) out += digits[--n];
  out += '}';
}

bool escaped(char32_t cp) {
  auto ranges = detail::escaped_code_points();
  auto it = std::upper_bound(ranges.begin(), ranges.end(), cp,
                             [](char32_t c, const detail::CodeRange& r) { return c < r.first; });
  return it != ranges.begin() && cp <= std::prev(it)->last;
}

// Decodes one UTF-8 sequence at text[i]; returns its length, 0 when invalid
// (overlong, surrogate, beyond U+10FFFF or truncated).
std::size_t decode_utf8(std::string_view text, std::size_t i, char32_t& cp) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b0 = byte(i);
  std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > text.size()) return 0;
  cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// The text between double quotes, escaped as the JSON reader's messages show
// it. Bytes that are no valid UTF-8 (never from Python) are written \xNN.
std::string quote_text(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    std::size_t len = decode_utf8(text, i, cp);
    if (len == 0) {
      auto b = static_cast<unsigned char>(text[i]);
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
      ++i;
      continue;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        if (escaped(cp)) append_code_point(out, cp);
        else out.append(text.substr(i, len));
    }
    i += len;
  }
  out += '"';
  return out;
}

}  // namespace

std::string number_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Shortest round-trip digits, as d.ddde±x.
  char buf[64];
  auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(result.ptr - buf));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  auto e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos))
    if (c != '.') digits += c;
  int exponent = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
  int n = static_cast<int>(digits.size());
  if (exponent >= -5 && exponent <= 15) {
    if (exponent >= n - 1) {
      out += digits;
      out.append(static_cast<std::size_t>(exponent - n + 1), '0');
      out += ".0";
    } else if (exponent >= 0) {
      out += digits.substr(0, static_cast<std::size_t>(exponent) + 1);
      out += '.';
      out += digits.substr(static_cast<std::size_t>(exponent) + 1);
    } else {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    }
  } else {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += exponent < 0 ? "e-" : "e+";
    out += std::to_string(std::abs(exponent));
  }
  return out;
}

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + number_text(value.get<double>()) + "`";
    case Json::value_t::string: return "string " + quote_text(value.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "byte array";
    case Json::value_t::discarded: break;
  }
  return "discarded value";  // parser-internal marker; never built from Python
}

std::optional<JsonError> read_members(const ClassReader& reader, std::span<const Member> members, void* record) {
  std::vector<Level> levels;
  std::size_t total = 0;
  for (const ClassReader* r = &reader; r != nullptr; r = r->parent) {
    levels.push_back(Level{r, record, total});
    total += r->keys.size();
    if (r->parent) record = r->to_parent(record);
  }
  std::vector<bool> seen(total);

  std::optional<JsonError> error;
  std::size_t error_level = levels.size();  // no error yet
  for (const Member& member : members) {
    std::size_t level = 0;
    int own = -1;
    for (; level < levels.size(); ++level)
      if ((own = find_own(*levels[level].reader, member.key)) >= 0) break;
    // Unknown keys are ignored; a level at or above a failed one is never read.
    if (own < 0 || level >= error_level) continue;
    const Level& l = levels[level];
    auto index = static_cast<std::size_t>(own);
    if (seen[l.first + index]) {
      error = JsonError{"duplicate field `" + std::string(member.key) + "`"};
      error_level = level;
      continue;
    }
    seen[l.first + index] = true;
    if (auto message = read_into(*member.value, l.reader->slot(l.record, index))) {
      error = JsonError{std::move(*message)};
      error_level = level;
    }
  }

  for (std::size_t level = 0; level < levels.size(); ++level) {
    if (level == error_level) return error;
    const Level& l = levels[level];
    for (std::size_t i = 0; i < l.reader->keys.size(); ++i)
      if (!seen[l.first + i] && required(l.reader->slot(l.record, i)))
        return JsonError{"missing field `" + std::string(l.reader->keys[i]) + "`"};
  }
  return std::nullopt;
}

std::optional<JsonError> read_value(const ClassReader& reader, Json&& value, void* record) {
  Json owned = std::move(value);  // the caller's value is consumed on every path
  if (owned.is_object()) {
    auto& object = owned.get_ref<Json::object_t&>();
    std::vector<Member> members;
    members.reserve(object.size());
    for (auto& [key, member] : object) members.push_back(Member{key, &member});  // ascending byte order
    return read_members(reader, members, record);
  }
  if (owned.is_array() && reader.parent == nullptr) return read_array(reader, owned.get_ref<Json::array_t&>(), record);
  return JsonError{type_error(owned, "struct " + std::string(reader.name))};
}

}  // namespace cimstructs::json
