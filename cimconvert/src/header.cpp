/*
 * Produces the FullModel element of a profile document and the name-based UUIDs that identify
 * synthesized headers. The FullModel entries of the dataset are gathered in identifier order; the
 * first one that declares the profile is written with its own properties, and if none does, a
 * header is composed from values found in those entries or from fixed defaults. The synthesized
 * identifier is a hash over the sorted identifiers, so a caller passing its own SortedEntries must
 * take them from sorted_entries to get a repeatable result.
 */
#include "cimconvert/header.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <new>

#include "cimconvert/escape.hpp"
#include "cimconvert/tables.hpp"
#include "cimconvert/writer.hpp"
#include "cimdecoder/descriptors.hpp"
#include "internal.hpp"

namespace cimconvert {

const Uuid kHeaderNamespace = {0xa2, 0xf2, 0x6c, 0xf2, 0x4e, 0xf4, 0x4c, 0x77,
                               0xb5, 0x22, 0xe2, 0xc6, 0xf4, 0x6c, 0x98, 0x8a};

namespace {

using cimstructs::FieldValue;
using cimstructs::Literal;
using cimstructs::LiteralList;

// A constant rather than the clock, so that the same dataset gives the same header on each run.
constexpr std::string_view kDefaultTime = "1970-01-01T00:00:00Z";
constexpr std::string_view kDefaultAuthority = "urn:velmarin:unknown-modeling-authority-set";

// SHA-1 fed piece by piece, so that a large dataset's name is never copied.
class Sha1 {
 public:
  // The context is owned before the digest is initialized, so it is freed even when fail() throws
  // from this constructor.
  Sha1() : ctx_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
    if (!ctx_) throw std::bad_alloc();
    if (EVP_DigestInit_ex(ctx_.get(), EVP_sha1(), nullptr) != 1) fail();
  }
  void update(std::string_view bytes) {
    if (EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()) != 1) fail();
  }
  // Keeps the first 16 of SHA-1's 20 bytes, then sets the version in the high half of byte 6 and
  // the variant in the top two bits of byte 8: 0xC7 becomes 0x57, 0xFF becomes 0xBF. It finalizes
  // the context, so no update may follow.
  Uuid finish_v5() {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx_.get(), md, &len) != 1 || len < 16) fail();
    Uuid u;
    std::copy(md, md + 16, u.begin());
    u[6] = static_cast<std::uint8_t>((u[6] & 0x0F) | 0x50);
    u[8] = static_cast<std::uint8_t>((u[8] & 0x3F) | 0x80);
    return u;
  }

 private:
  // Short of memory, OpenSSL fails as when the digest is missing: only its
  // error queue tells the two apart, and out of memory must stay itself.
  [[noreturn]] static void fail() {
    if (ERR_GET_REASON(ERR_peek_last_error()) == ERR_R_MALLOC_FAILURE) throw std::bad_alloc();
    throw WriteError("SHA-1 digest is not available");
  }
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx_;
};

}  // namespace

void ready_digests() {
  // Its own setup first, outside the turn: it registers fork handlers, and a
  // fork waits for the turn. A failure (short of memory) leaves the loading
  // to the first digest.
  OPENSSL_init_crypto(0, nullptr);
  cimdecoder::as_one_open([] { OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr); });
}

namespace {

std::string_view as_bytes(const Uuid& u) { return {reinterpret_cast<const char*>(u.data()), u.size()}; }

// Compares byte for byte, and only with literal values; a Model.profile held as a reference does
// not count as a declaration.
bool declares(const cimdecoder::RdfBlock& block, std::string_view iri) {
  const FieldValue* v = block.fields.find("Model.profile");
  if (v == nullptr) return false;
  if (const auto* lit = std::get_if<Literal>(v)) return lit->text == iri;
  if (const auto* list = std::get_if<LiteralList>(v))
    return std::find(list->items.begin(), list->items.end(), iri) != list->items.end();
  return false;
}

// The views borrow from the dataset, from constants or from the caller's strings, so a Found must
// not outlive them.
struct Found {
  std::string_view value;
  std::string_view from;      // identifier of the object that gave it, empty for a default
  std::string_view property;  // the property of that object
};

// The first candidate, in identifier order, holding the property as one
// non-empty literal.
Found header_value(const SortedEntries& candidates, std::string_view property, std::string_view fallback) {
  // Absent properties, lists, references and empty literals are passed over and the search goes on
  // to the next candidate. Each property is searched for separately, so the values of one header
  // may come from different objects.
  for (const auto* c : candidates) {
    const FieldValue* v = c->second.block.fields.find(property);
    if (v == nullptr) continue;
    if (const auto* lit = std::get_if<Literal>(v); lit != nullptr && !lit->text.empty())
      return {lit->text, c->first, property};
  }
  return {fallback, {}, {}};
}

void write_existing(std::string& out, const cimdecoder::CimDataset& dataset, const std::string& id,
                    const cimdecoder::RdfBlock& block, std::string_view prefix) {
  out.append("  <").append(prefix).append(":FullModel rdf:about=");
  try {
    // The identifier stands without a base, except that one holding "#" gets a leading "#": "a#b"
    // is written as "#a#b".
    append_attr_value(out, internal::base_for(id, ""), id);
  } catch (const UnwritableText& e) {
    internal::fail_at(id, "", e.what());
  }
  // Pointers are sorted instead of the fields themselves, which gives a name order that does not
  // depend on how the map iterates.
  std::vector<const cimstructs::FieldMap::value_type*> fields;
  fields.reserve(block.fields.size());
  for (const auto& f : block.fields) fields.push_back(&f);
  std::sort(fields.begin(), fields.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  // Collected apart from out because the start tag can only be finished once it is known whether
  // any line follows; properties that are all empty lists leave the body empty.
  std::string body;
  for (const auto* f : fields) {
    // Every property of the header is written, whatever the source named it.
    if (!internal::is_local_name(f->first)) internal::fail_at(id, f->first, "not a valid element name");
    try {
      (void)escape_text(f->first);  // its bytes beyond ASCII must be well-formed too
      // With an empty base, a plain reference such as "_5" is written as "_5", whereas inside
      // objects it becomes "#_5".
      write_field(body, f->first, f->second, "FullModel", "", dataset);
    } catch (const UnwritableText& e) {
      internal::fail_at(id, f->first, e.what());
    }
  }
  if (body.empty()) {
    out.append("/>\n");
    return;
  }
  out.append(">").append(body).append("\n  </").append(prefix).append(":FullModel>\n");
}

void write_synthesized(std::string& out, const SortedEntries& sorted, const SortedEntries& candidates,
                       std::string_view short_name, std::string_view profile_iri, std::string_view prefix) {
  Found scenario = header_value(candidates, "Model.scenarioTime", kDefaultTime);
  Found created = header_value(candidates, "Model.created", scenario.value);
  // The whole Found is copied, not just its value, so that an error names the property the text
  // really came from, Model.scenarioTime.
  if (created.from.empty()) created = scenario;
  Found authority = header_value(candidates, "Model.modelingAuthoritySet", kDefaultAuthority);
  // Needs a named variable: the table below keeps only a view of it until the loop has ended.
  const std::string description = std::string(short_name) + " profile, header synthesized by velmarin";

  out.append("  <").append(prefix).append(":FullModel rdf:about=\"").append(header_urn(short_name, sorted)).append("\">\n");
  // The rows stand in byte order of their names, the same order that write_existing gets by
  // sorting.
  const std::pair<std::string_view, Found> lines[] = {
      {"created", created},
      {"description", {description, {}, {}}},
      {"modelingAuthoritySet", authority},
      {"profile", {profile_iri, {}, {}}},
      {"scenarioTime", scenario},
      {"version", {"1", {}, {}}},
  };
  for (const auto& [name, found] : lines) {
    const std::string property = "Model." + std::string(name);
    const AttrMeta* meta = attr_meta(property, "FullModel");
    const std::string_view p = meta ? meta->prefix : std::string_view("cim");
    out.append("    <").append(p).append(":").append(property).append(">");
    try {
      escape_text_into(out, found.value);
    } catch (const UnwritableText& e) {
      // Names the object and property that supplied the value, since the synthesized header is not
      // itself an object of the dataset.
      internal::fail_at(found.from, found.property, e.what());
    }
    out.append("</").append(p).append(":").append(property).append(">\n");
  }
  out.append("  </").append(prefix).append(":FullModel>\n");
}

}  // namespace

// The result points into dataset.entries, so the dataset must stay alive and unmodified while it
// is used.
SortedEntries sorted_entries(const cimdecoder::CimDataset& dataset) {
  SortedEntries sorted;
  sorted.reserve(dataset.entries.size());
  for (const auto& e : dataset.entries) sorted.push_back(&e);
  // std::string compares as unsigned bytes: "A" < "_10" < "_9".
  std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  return sorted;
}

Uuid uuid_v5(const Uuid& ns, std::string_view name) {
  Sha1 sha;
  sha.update(as_bytes(ns));
  sha.update(name);
  return sha.finish_v5();
}

std::string format_uuid(const Uuid& u) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  s.reserve(36);
  // Hyphens go before bytes 4, 6, 8 and 10, giving groups of 8, 4, 4, 4 and 12 digits, 36
  // characters in all.
  for (std::size_t i = 0; i < u.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
    s.push_back(kHex[u[i] >> 4]);
    s.push_back(kHex[u[i] & 0x0F]);
  }
  return s;
}

// Equals uuid_v5 over the joined name without building that name. For "EQ" with "_1" and "_2" the
// hashed name is EQ, 0, _1, 0, _2; the zero bytes keep the lists "ab", "c" and "a", "bc" apart.
std::string header_urn(std::string_view short_name, const SortedEntries& sorted) {
  Sha1 sha;
  sha.update(as_bytes(kHeaderNamespace));
  sha.update(short_name);
  static constexpr char kZero = '\0';
  for (const auto* e : sorted) {
    // The length is given explicitly, because a view made from a C string would end before the
    // zero byte and be empty.
    sha.update({&kZero, 1});
    sha.update(e->first);
  }
  return "urn:uuid:" + format_uuid(sha.finish_v5());
}

std::string header_urn(std::string_view short_name, const cimdecoder::CimDataset& dataset) {
  return header_urn(short_name, sorted_entries(dataset));
}

void write_header(std::string& out, const cimdecoder::CimDataset& dataset, std::string_view short_name,
                  std::string_view profile_iri, const SortedEntries& sorted) {
  const std::string_view prefix = prefix_for_type("FullModel");
  // Filled from sorted, so it stays in identifier order; if several objects declare the profile,
  // the lowest identifier supplies the header.
  SortedEntries candidates;
  for (const auto* e : sorted) {
    if (e->second.element && e->second.element->type_name() == "FullModel") candidates.push_back(e);
  }
  for (const auto* c : candidates) {
    if (declares(c->second.block, profile_iri)) {
      write_existing(out, dataset, c->first, c->second.block, prefix);
      return;
    }
  }
  write_synthesized(out, sorted, candidates, short_name, profile_iri, prefix);
}

}  // namespace cimconvert
