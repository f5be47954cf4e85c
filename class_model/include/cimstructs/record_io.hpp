// The per-kind pieces of the class-record pattern. Generated records call
// these; each member kind is read from a block, written to a block and written
// to JSON in exactly one place.
#pragma once

#include <cmath>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cimstructs/base.hpp"
#include "cimstructs/convert.hpp"

namespace cimstructs::io {

// --- FieldValue -> member -------------------------------------------------

// The literal text a single-valued literal member takes: a Literal, or the
// last entry of a non-empty LiteralList.
inline const std::string* last_literal(const FieldValue& v) {
  // Null means there is nothing to take: a value of another kind or an empty LiteralList. The
  // scalar readers below then leave their member as it was.
  if (auto* l = std::get_if<Literal>(&v)) return &l->text;
  if (auto* ll = std::get_if<LiteralList>(&v); ll && !ll->items.empty()) return &ll->items.back();
  return nullptr;
}

// The text is stored untrimmed, unlike the entries of a text list.
inline void read(const FieldValue& v, std::string& m) {
  if (auto* t = last_literal(v)) m = *t;
}
// A literal that does not parse empties the member, even if an earlier field had filled it,
// because the empty result is assigned too.
inline void read(const FieldValue& v, std::optional<double>& m) {
  if (auto* t = last_literal(v)) m = parse_float(*t);
}
inline void read(const FieldValue& v, std::optional<std::int64_t>& m) {
  if (auto* t = last_literal(v)) m = parse_integer(*t);
}
// After trimming, any literal other than "true" stores false, so "1" and "TRUE" give false; the
// member stays empty only when no literal came.
inline void read(const FieldValue& v, std::optional<bool>& m) {
  if (auto* t = last_literal(v)) m = parse_boolean(*t);
}
// Takes a single Resource only. A ResourceList leaves the member unchanged, as there is no
// last-entry rule here.
inline void read(const FieldValue& v, std::optional<UriRef>& m) {
  if (auto* r = std::get_if<Resource>(&v)) m = UriRef{r->text};
}
// Entries are appended and duplicates kept, so several fields with the same key add up instead of
// replacing each other.
inline void read(const FieldValue& v, std::vector<MridRef>& m) {
  if (auto* r = std::get_if<Resource>(&v)) {
    m.push_back(MridRef{r->text});
  } else if (auto* rl = std::get_if<ResourceList>(&v)) {
    for (const auto& e : rl->items) m.push_back(MridRef{e});
  }
}
// Appends like the reference reader above; an entry of white space alone stays in the list as an
// empty text.
inline void read(const FieldValue& v, std::vector<std::string>& m) {
  if (auto* l = std::get_if<Literal>(&v)) {
    m.emplace_back(trim_ws(l->text));
  } else if (auto* ll = std::get_if<LiteralList>(&v)) {
    for (const auto& e : ll->items) m.emplace_back(trim_ws(e));
  }
}

// --- member -> RdfBlock ---------------------------------------------------

inline void put(RdfBlock& b, const char* key, const std::string& m) {
  // An empty text adds no field, so after a round trip through a block it is the same as an absent
  // one.
  if (!m.empty()) b.fields.add(key, Literal{m});
}
// NaN and the infinities survive here as text, while the JSON form below turns them into null.
inline void put(RdfBlock& b, const char* key, const std::optional<double>& m) {
  if (m) b.fields.add(key, Literal{float_text(*m)});
}
inline void put(RdfBlock& b, const char* key, const std::optional<std::int64_t>& m) {
  if (m) b.fields.add(key, Literal{integer_text(*m)});
}
inline void put(RdfBlock& b, const char* key, const std::optional<bool>& m) {
  if (m) b.fields.add(key, Literal{boolean_text(*m)});
}
inline void put(RdfBlock& b, const char* key, const std::optional<UriRef>& m) {
  if (m) b.fields.add(key, Resource{m->value});
}
inline void put(RdfBlock& b, const char* key, const std::vector<MridRef>& m) {
  if (m.empty()) return;
  ResourceList rl;
  rl.items.reserve(m.size());
  for (const auto& e : m) rl.items.push_back(e.value);
  // add does not look for a field already held under this name, so a record has to put each key
  // once.
  b.fields.add(key, std::move(rl));
}
inline void put(RdfBlock& b, const char* key, const std::vector<std::string>& m) {
  if (!m.empty()) b.fields.add(key, LiteralList{m});
}

// --- member -> JSON -------------------------------------------------------

inline void write(Json& o, const char* key, const std::string& m) { o[key] = m; }
inline void write(Json& o, const char* key, const std::optional<double>& m) {
  if (!m) return;
  // JSON has no number for NaN or an infinity. The JSON reader takes null as an empty member, so
  // such a value does not survive that round trip.
  if (std::isfinite(*m)) o[key] = *m;
  else o[key] = nullptr;
}
inline void write(Json& o, const char* key, const std::optional<std::int64_t>& m) {
  if (m) o[key] = *m;
}
inline void write(Json& o, const char* key, const std::optional<bool>& m) {
  if (m) o[key] = *m;
}
inline void write(Json& o, const char* key, const std::optional<UriRef>& m) {
  if (m) o[key] = m->value;
}
inline void write(Json& o, const char* key, const std::vector<MridRef>& m) {
  // The array is written even when empty, because the JSON reader reports an absent list as a
  // missing field.
  Json a = Json::array();
  for (const auto& e : m) a.push_back(e.value);
  o[key] = std::move(a);
}
inline void write(Json& o, const char* key, const std::vector<std::string>& m) {
  Json a = Json::array();
  for (const auto& e : m) a.push_back(e);
  o[key] = std::move(a);
}

// --- whole records ------------------------------------------------------

template <class R>
R from_block(const RdfBlock& block) {
  R record;
  record.id = block.id;
  // Fields arrive in stored order, so for a repeated key the last usable value wins in a scalar
  // member and a list member grows.
  for (const auto& [key, value] : block.fields) record.read_field(key, value);
  return record;
}

template <class R>
RdfBlock to_block(const R& record) {
  RdfBlock block;
  block.class_name = R::kTypeName;
  block.id = record.id;
  record.put_fields(block);
  return block;
}

template <class R>
Json to_json_value(const R& record) {
  // A failure midway drops the partly filled object, so the caller gets a whole record or null.
  try {
    Json object = Json::object();
    record.serialize(object);
    return object;
  } catch (const std::bad_alloc&) {
    throw;  // out of memory is no form that could not be made
  } catch (...) {
    return Json();  // null: the form could not be made
  }
}

}  // namespace cimstructs::io
