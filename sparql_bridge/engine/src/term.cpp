/*
 * Builds, prints and hashes RDF terms, resolves and checks IRIs, and converts between UTF-8 and
 * code points. The factories bring literals to one form, with xsd:string as an empty datatype and
 * language tags in lower case, and datatype_iri, to_string and the hash build on that. For IRIs,
 * split cuts the text into its parts, resolve_iri combines those of base and reference and tidies
 * the path with remove_dot_segments, and iri_error uses the same split to look for a scheme.
 */
#include "sparql/term.hpp"

#include <cctype>
#include <optional>

namespace sparql {

namespace {
// Works byte by byte; the bytes of a multi-byte UTF-8 character match none of the cases and pass
// through unchanged.
void escape_into(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
}
}  // namespace

Term Term::iri(std::string text) { return Term{TermKind::Iri, std::move(text), {}, {}}; }
Term Term::blank(std::string label) { return Term{TermKind::Blank, std::move(label), {}, {}}; }

Term Term::literal(std::string lexical, std::string_view datatype) {
  Term t{TermKind::Literal, std::move(lexical), {}, {}};
  // Stored as empty, so a plain literal and one typed xsd:string become the same term.
  if (datatype != vocab::xsd_string) t.datatype = std::string(datatype);
  return t;
}

Term Term::lang_literal(std::string lexical, std::string_view lang) {
  std::string tag(lang);
  // The cast matters because tolower is undefined for negative values. With the case folded,
  // `en-GB` and `en-gb` make one term.
  for (char& c : tag) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return Term{TermKind::Literal, std::move(lexical), {}, std::move(tag)};
}

// The language is tested first: such literals have an empty datatype too and would otherwise pass
// for xsd:string. The view may point into this term, so it must not outlive it.
std::string_view Term::datatype_iri() const {
  if (!is_literal()) return {};
  if (!lang.empty()) return vocab::rdf_lang_string;
  if (datatype.empty()) return vocab::xsd_string;
  return datatype;
}

std::string Term::to_string() const {
  std::string out;
  switch (kind) {
    case TermKind::Iri:
      out += '<';
      out += value;
      out += '>';
      break;
    case TermKind::Blank:
      out += "_:";
      out += value;
      break;
    case TermKind::Literal:
      out += '"';
      escape_into(out, value);
      out += "\"";
      if (!lang.empty()) {
        out += '@';
        out += lang;
      } else if (!datatype.empty()) {
        out += "^^<";
        out += datatype;
        out += '>';
      }
      break;
  }
  return out;
}

// The kind is mixed in so that an IRI and a literal with the same text differ. Datatype and
// language use different multipliers, so equal text in one or the other normally hashes
// differently.
std::size_t TermHash::operator()(const Term& t) const noexcept {
  std::size_t h = std::hash<std::string_view>{}(t.value);
  h ^= static_cast<std::size_t>(t.kind) * 0x9e3779b97f4a7c15ULL;
  if (!t.datatype.empty()) h = h * 31 + std::hash<std::string_view>{}(t.datatype);
  if (!t.lang.empty()) h = h * 131 + std::hash<std::string_view>{}(t.lang);
  return h;
}

}  // namespace sparql

// ---- IRI helpers (RFC 3986 reference resolution)

namespace sparql {

namespace {
// The flags tell a part that is absent from one that is present but empty: `a?` has an empty
// query, `a` has none, and resolve_iri writes the `?` back only for the first.
struct IriParts {
  std::string scheme, authority, path, query, fragment;
  bool has_scheme = false, has_authority = false, has_query = false, has_fragment = false;
};

IriParts split(std::string_view s) {
  IriParts p;
  std::size_t i = 0;
  std::size_t colon = s.find(':');
  // A colon ends a scheme only if a letter starts the text and scheme characters fill the rest up
  // to it. In `a/b:c` the slash rules that out, so the whole text is a path.
  if (colon != std::string_view::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(s[0]))) {
    bool ok = true;
    for (std::size_t k = 0; k < colon; ++k) {
      char c = s[k];
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) ok = false;
    }
    if (ok) {
      p.has_scheme = true;
      p.scheme = std::string(s.substr(0, colon));
      i = colon + 1;
    }
  }
  // `i` is at most s.size() here, so substr cannot throw.
  if (s.substr(i, 2) == "//") {
    p.has_authority = true;
    std::size_t end = s.find_first_of("/?#", i + 2);
    if (end == std::string_view::npos) end = s.size();
    p.authority = std::string(s.substr(i + 2, end - i - 2));
    i = end;
  }
  std::size_t end = s.find_first_of("?#", i);
  if (end == std::string_view::npos) end = s.size();
  p.path = std::string(s.substr(i, end - i));
  i = end;
  if (i < s.size() && s[i] == '?') {
    p.has_query = true;
    // Only `#` ends the query, so further question marks belong to it.
    end = s.find('#', i);
    if (end == std::string_view::npos) end = s.size();
    p.query = std::string(s.substr(i + 1, end - i - 1));
    i = end;
  }
  if (i < s.size() && s[i] == '#') {
    p.has_fragment = true;
    p.fragment = std::string(s.substr(i + 1));
  }
  return p;
}

// Moves segments from `in` to `out`, and `..` takes the last one back. For `/a/b/../c`, `out`
// grows to `/a/b`, shrinks to `/a` and ends as `/a/c`. Each turn shortens `in`, so the loop ends.
std::string remove_dot_segments(std::string in) {
  std::string out;
  while (!in.empty()) {
    if (in.rfind("../", 0) == 0) in.erase(0, 3);
    else if (in.rfind("./", 0) == 0) in.erase(0, 2);
    else if (in.rfind("/./", 0) == 0) in.replace(0, 3, "/");
    else if (in == "/.") in = "/";
    else if (in.rfind("/../", 0) == 0 || in == "/..") {
      in = in == "/.." ? "/" : in.substr(3);
      // With `out` already empty there is nothing to take back, so `/../a` becomes `/a`.
      std::size_t cut = out.rfind('/');
      out.erase(cut == std::string::npos ? 0 : cut);
    } else if (in == "." || in == "..") in.clear();
    else {
      // The search skips a leading slash, so a segment moves with the slash before it and without
      // the one after it.
      std::size_t start = in[0] == '/' ? 1 : 0;
      std::size_t next = in.find('/', start);
      if (next == std::string::npos) next = in.size();
      out += in.substr(0, next);
      in.erase(0, next);
    }
  }
  return out;
}
}  // namespace

std::string resolve_iri(std::string_view base, std::string_view ref) {
  IriParts r = split(ref);
  // A reference with a scheme is returned as written, dot segments included.
  if (r.has_scheme) return std::string(ref);
  IriParts b = split(base);
  IriParts t;
  t.scheme = b.scheme;
  t.has_scheme = b.has_scheme;
  if (r.has_authority) {
    t.has_authority = true;
    t.authority = r.authority;
    t.path = remove_dot_segments(r.path);
    t.has_query = r.has_query;
    t.query = r.query;
  } else {
    t.has_authority = b.has_authority;
    t.authority = b.authority;
    // An empty path means the base document itself: its path stays, and its query too unless the
    // reference brings one. Base path `/a` with query `x` and reference `#f` give `/a?x#f`.
    if (r.path.empty()) {
      t.path = b.path;
      t.has_query = r.has_query || b.has_query;
      t.query = r.has_query ? r.query : b.query;
    } else {
      if (r.path[0] == '/') {
        t.path = remove_dot_segments(r.path);
      } else {
        std::string merged;
        // Without this slash the path would run on from the host name.
        if (b.has_authority && b.path.empty()) merged = "/" + r.path;
        else {
          std::size_t cut = b.path.rfind('/');
          // Replaces what follows the last slash of the base path: `/a/b` with `c` gives `/a/c`.
          merged = (cut == std::string::npos ? std::string() : b.path.substr(0, cut + 1)) + r.path;
        }
        t.path = remove_dot_segments(merged);
      }
      t.has_query = r.has_query;
      t.query = r.query;
    }
  }
  std::string out;
  if (t.has_scheme) out += t.scheme + ":";
  if (t.has_authority) out += "//" + t.authority;
  out += t.path;
  if (t.has_query) out += "?" + t.query;
  // The fragment comes from the reference alone; that of the base is dropped.
  if (r.has_fragment) out += "#" + r.fragment;
  return out;
}

// Returns nothing when the text passes, otherwise the message.
std::optional<std::string> iri_error(std::string_view text) {
  if (text.empty()) return "empty IRI";
  IriParts p = split(text);
  if (!p.has_scheme) return "IRI has no scheme: " + std::string(text);
  // As unsigned values the bytes of non-ASCII characters lie above 0x20 and are accepted; as
  // negative chars they would fail the first test.
  for (unsigned char c : text) {
    if (c <= 0x20 || c == '<' || c == '>' || c == '"' || c == '{' || c == '}' || c == '|' || c == '^' ||
        c == '`' || c == '\\')
      return "invalid character in IRI: " + std::string(text);
  }
  return std::nullopt;
}

// Expects well-formed UTF-8. The lead byte's top bits give the length and the following bytes add
// six bits each: C3 A9 gives 3 * 64 + 0x29 = 0xE9.
std::u32string decode_utf8(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    char32_t cp;
    int n;
    if (c < 0x80) { cp = c; n = 1; }
    else if ((c >> 5) == 6) { cp = c & 0x1F; n = 2; }
    else if ((c >> 4) == 14) { cp = c & 0x0F; n = 3; }
    else { cp = c & 0x07; n = 4; }
    // The bound on `i + k` keeps a sequence cut off at the end from reading past the text.
    for (int k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    out += cp;
    i += n;
  }
  return out;
}

// Picks the shortest encoding by the size of the code point: 0x20AC lies below 0x10000 and becomes
// the three bytes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace sparql
