// The built-in functions of SPARQL: strings, regular expressions, hashes,
// dates, term constructors and tests. Arguments of the wrong kind give an
// error (an empty Value).
#include <openssl/evp.h>

#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "eval.hpp"
#include "lexer.hpp"
#include "stack_guard.hpp"
#include "xpath_regex.hpp"

namespace sparql::detail {

namespace {


Term boolean(bool b) { return Term::literal(b ? "true" : "false", vocab::xsd_boolean); }
Term integer(std::int64_t v) { return Term::literal(std::to_string(v), vocab::xsd_integer); }

// ---- UTF-8

std::string encode(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) append_utf8(out, c);
  return out;
}

// Maps one code point to one code point, by fixed offsets within ASCII, Latin-1, Greek and
// Cyrillic; other characters come back unchanged. U+00F7 is the division sign, which would turn
// into the multiplication sign, and U+03C2 would land on the unassigned U+03A2, so both are
// excluded.
char32_t to_upper(char32_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) ||
      (c >= 0x430 && c <= 0x44F))
    return c - 32;
  // These Cyrillic letters sit 80 above their capitals, not 32: U+0451 becomes U+0401.
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  return c;
}

// The same offsets in the other direction. U+00D7, the multiplication sign, lies among the Latin-1
// capitals and is left alone.
char32_t to_lower(char32_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3A9) ||
      (c >= 0x410 && c <= 0x42F))
    return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

// A string argument of the string functions: a simple, xsd:string or
// language-tagged literal.
bool is_string_arg(const Term& t) { return t.is_literal() && t.datatype.empty(); }

// The second argument must be simple, or carry the same language tag.
bool compatible(const Term& a, const Term& b) {
  // The test is not symmetric: "abc"@en accepts "b" or "b"@en, but a plain "abc" does not accept
  // "b"@en. Keep the text first and the search string second.
  return is_string_arg(a) && is_string_arg(b) && (b.lang.empty() || a.lang == b.lang);
}

// Gives a result the language tag of the argument it was made from. A datatype on the model would
// be lost, so callers first check it with is_string_arg or compatible.
Term like(const Term& model, std::string value) {
  return model.lang.empty() ? Term::literal(std::move(value)) : Term::lang_literal(std::move(value), model.lang);
}

// ---- regular expressions

// Compiled patterns of this thread, by pattern and flags; nullptr: invalid.
std::unordered_map<std::string, std::shared_ptr<const XPathRegex>>& regex_cache() {
  // One cache per thread, so lookups and insertions need no lock. The reference must not be handed
  // to another thread.
  thread_local std::unordered_map<std::string, std::shared_ptr<const XPathRegex>> cache;
  return cache;
}

// The returned pointer is owned by the cache and may dangle after the next call on this thread,
// which can clear the map. Callers therefore evaluate all their arguments, which may contain
// further REGEX calls, before compiling, and use the result at once.
const XPathRegex* compile_regex(const std::string& pattern, const std::string& flags) {
  auto& cache = regex_cache();
  // The NUL keeps pattern and flags apart: without it, pattern "a" with flags "i" and pattern "ai"
  // with no flags would share a key.
  std::string key = pattern + '\0' + flags;
  auto it = cache.find(key);
  // A stored nullptr is a hit too, so an invalid pattern is not compiled again for each solution.
  if (it != cache.end()) return it->second.get();
  // Bounds the memory taken by patterns computed from data. The check comes before the insertion,
  // so the map holds at most 257 entries and then starts again from one.
  if (cache.size() > 256) cache.clear();
  return cache.emplace(std::move(key), XPathRegex::compile(pattern, flags)).first->second.get();
}

// ---- hashes

Value digest(const Term& t, const EVP_MD* md) {
  if (!t.is_simple_literal()) return std::nullopt;
  unsigned char buf[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // EVP_Digest returns 0 on failure, which becomes an expression error; on success it sets len to
  // the digest's size in bytes.
  if (!EVP_Digest(t.value.data(), t.value.size(), buf, &len, md, nullptr)) return std::nullopt;
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    // High four bits first, so the byte 0x3f is written as "3f".
    out += hex[buf[i] >> 4];
    out += hex[buf[i] & 15];
  }
  return Term::literal(out);
}

std::string uuid(std::mt19937_64& rng) {
  std::uint64_t a = rng(), b = rng();
  // Sets the version digit to 4, the mark of a random UUID. The next line sets the top two bits of
  // b to 10, so the fourth group starts with 8, 9, a or b.
  a = (a & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000004000ULL;
  b = (b & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;
  // The text takes 36 characters and a terminating NUL.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(a >> 32),
                static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFFF),
                static_cast<unsigned>(b >> 48), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFULL));
  return buf;
}

std::string two_digits(int v) {
  v = std::abs(v) % 100;
  return std::string(1, static_cast<char>('0' + v / 10)) + static_cast<char>('0' + v % 10);
}


}  // namespace

// Works in two stages. The first switch takes functions that pick which arguments to evaluate, or
// that fetch and check their arguments themselves. Everything else leaves it through default, has
// all its arguments evaluated into `a`, and is handled by the second switch.
Value eval_builtin(const Expr& e, const TermId* row, Context& ctx) {
  // Evaluates an argument at the moment of the call, and again on each further call, so each case
  // below fetches an argument at most once.
  auto arg = [&](std::size_t i) { return eval_expr(*e.args[i], row, ctx); };
  switch (e.builtin) {
    // Looks at the variable's slot in the row instead of evaluating it, so an unbound variable
    // gives false and not an error.
    case Builtin::Bound: return boolean(row[e.args[0]->var] != kNoTerm);
    case Builtin::Coalesce:
      // Errors are skipped, and arguments after the first one with a value are not evaluated.
      for (std::size_t i = 0; i < e.args.size(); ++i)
        if (Value v = arg(i)) return v;
      return std::nullopt;
    case Builtin::If: {
      auto c = ebv(arg(0));
      if (!c) return std::nullopt;
      // Just the chosen branch is evaluated, so an error in the other one does not matter.
      return arg(*c ? 1 : 2);
    }
    case Builtin::Rand: {
      std::uniform_real_distribution<double> d(0.0, 1.0);
      return Term::literal(format_double(d(ctx.rng), false), vocab::xsd_double);
    }
    case Builtin::Now: return Term::literal(ctx.now, vocab::xsd_date_time);
    case Builtin::Uuid: return Term::iri("urn:uuid:" + uuid(ctx.rng));
    case Builtin::StrUuid: return Term::literal(uuid(ctx.rng));
    case Builtin::Bnode: {
      if (e.args.empty()) return Term::blank(ctx.fresh_blank_label());
      Value a = arg(0);
      if (!a || !a->is_simple_literal()) return std::nullopt;
      // Labels are remembered for one solution. The Extend operator raises solution_serial once
      // per solution for its whole chain, so BNODE("x") used twice in that chain gives the same
      // blank node, and the next solution gets a new one.
      if (ctx.bnode_serial != ctx.solution_serial) {
        ctx.bnode_labels.clear();
        ctx.bnode_serial = ctx.solution_serial;
      }
      // The empty string is a placeholder: a label is drawn just when the key is new.
      auto [it, fresh] = ctx.bnode_labels.emplace(a->value, "");
      if (fresh) it->second = ctx.fresh_blank_label();
      return Term::blank(it->second);
    }
    case Builtin::Concat: {
      std::string out;
      std::optional<std::string> lang;
      bool same_lang = true;
      for (std::size_t i = 0; i < e.args.size(); ++i) {
        Value v = arg(i);
        if (!v || !is_string_arg(*v)) return std::nullopt;
        out += v->value;
        // The result keeps a tag if every argument has the first one's: "a"@en and "b"@en give
        // "ab"@en, while "a"@en and "b" give a plain "ab". Without arguments lang stays unset and
        // the result is an empty plain literal.
        if (i == 0) lang = v->lang;
        else if (v->lang != *lang) same_lang = false;
      }
      if (lang && same_lang && !lang->empty()) return Term::lang_literal(out, *lang);
      return Term::literal(out);
    }
    case Builtin::Regex: {
      Value text = arg(0), pat = arg(1);
      Value flags = e.args.size() > 2 ? arg(2) : Value(Term::literal(""));
      if (!text || !pat || !flags || !is_string_arg(*text) || !pat->is_simple_literal() || !flags->is_simple_literal())
        return std::nullopt;
      const XPathRegex* re = compile_regex(pat->value, flags->value);
      if (!re) return std::nullopt;
      return boolean(re->search(text->value));
    }
    case Builtin::Replace: {
      Value text = arg(0), pat = arg(1), rep = arg(2);
      Value flags = e.args.size() > 3 ? arg(3) : Value(Term::literal(""));
      if (!text || !pat || !rep || !flags || !is_string_arg(*text) || !pat->is_simple_literal() ||
          !rep->is_simple_literal() || !flags->is_simple_literal())
        return std::nullopt;
      const XPathRegex* re = compile_regex(pat->value, flags->value);
      // A pattern that can match the empty string is an error here, as in XPath's fn:replace,
      // though REGEX accepts it.
      if (!re || re->matches_empty()) return std::nullopt;
      auto replaced = re->replace(text->value, rep->value);
      if (!replaced) return std::nullopt;
      return like(*text, std::move(*replaced));
    }
    default: break;
  }

  // The remaining functions are strict: any argument error is an error.
  std::vector<Term> a;
  // The cases below index `a` without checking its size, so the expression must carry as many
  // arguments as its function requires.
  for (std::size_t i = 0; i < e.args.size(); ++i) {
    Value v = arg(i);
    if (!v) return std::nullopt;
    a.push_back(std::move(*v));
  }
  switch (e.builtin) {
    case Builtin::Str:
      // An IRI gives its text and a literal its lexical form without tag or datatype; a blank node
      // has no string form.
      if (a[0].is_blank()) return std::nullopt;
      return Term::literal(a[0].value);
    case Builtin::Lang:
      if (!a[0].is_literal()) return std::nullopt;
      return Term::literal(a[0].lang);
    case Builtin::LangMatches: {
      if (!a[0].is_simple_literal() || !a[1].is_simple_literal()) return std::nullopt;
      std::string tag = a[0].value, range = a[1].value;
      // Matching ignores case. The range "en" matches "en" and "en-GB" but not "eng", because a
      // longer tag must go on with a hyphen; "*" matches any tag that is not empty.
      for (auto& c : tag) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      for (auto& c : range) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (range == "*") return boolean(!tag.empty());
      return boolean(tag == range || (tag.size() > range.size() && tag.compare(0, range.size(), range) == 0 &&
                                      tag[range.size()] == '-'));
    }
    case Builtin::Datatype:
      if (!a[0].is_literal()) return std::nullopt;
      return Term::iri(std::string(a[0].datatype_iri()));
    case Builtin::Iri:
      if (a[0].is_iri()) return a[0];
      if (!a[0].is_simple_literal()) return std::nullopt;
      return Term::iri(ctx.base.empty() ? a[0].value : resolve_iri(ctx.base, a[0].value));
    case Builtin::Abs:
    case Builtin::Ceil:
    case Builtin::Floor:
    case Builtin::Round: {
      auto n = as_numeric(a[0]);
      if (!n) return std::nullopt;
      // Integers skip the floating-point steps: they are already whole, so just ABS of a negative
      // one changes anything. A negation that fails is an error.
      if (n->type == NumType::Integer) {
        if (e.builtin == Builtin::Abs && n->v < 0) {
          auto neg = negate_integer(*n);
          if (!neg) return std::nullopt;
          return numeric_term(*neg);
        }
        return numeric_term(*n);
      }
      switch (e.builtin) {
        case Builtin::Abs: n->v = std::fabs(n->v); break;
        case Builtin::Ceil: n->v = std::ceil(n->v); break;
        case Builtin::Floor: n->v = std::floor(n->v); break;
        // Halves go up, towards positive infinity: 2.5 gives 3 and -2.5 gives -2, where std::round
        // would give -3.
        default: n->v = std::floor(n->v + 0.5L); break;
      }
      return numeric_term(*n);
    }
    case Builtin::Strlen:
      if (!is_string_arg(a[0])) return std::nullopt;
      // Counts code points, not bytes: "é" takes two bytes in UTF-8 and counts as 1.
      return integer(static_cast<std::int64_t>(decode_utf8(a[0].value).size()));
    case Builtin::Ucase:
    case Builtin::Lcase: {
      if (!is_string_arg(a[0])) return std::nullopt;
      std::u32string u = decode_utf8(a[0].value);
      for (auto& c : u) c = e.builtin == Builtin::Ucase ? to_upper(c) : to_lower(c);
      return like(a[0], encode(u));
    }
    case Builtin::EncodeForUri: {
      if (!is_string_arg(a[0])) return std::nullopt;
      std::string out;
      static const char* hex = "0123456789ABCDEF";
      // Goes byte by byte over the UTF-8 form, so "é" becomes "%C3%A9". The unsigned type matters:
      // a negative char would break isalnum and the index into hex.
      for (unsigned char c : a[0].value) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
          out += static_cast<char>(c);
        } else {
          out += '%';
          out += hex[c >> 4];
          out += hex[c & 15];
        }
      }
      return Term::literal(out);
    }
    case Builtin::Contains:
    case Builtin::StrStarts:
    case Builtin::StrEnds: {
      if (!compatible(a[0], a[1])) return std::nullopt;
      const std::string &s = a[0].value, &t = a[1].value;
      if (e.builtin == Builtin::Contains) return boolean(s.find(t) != std::string::npos);
      if (e.builtin == Builtin::StrStarts) return boolean(s.compare(0, t.size(), t) == 0 && s.size() >= t.size());
      // The size test must come first, since the subtraction would wrap around for a longer t.
      return boolean(s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0);
    }
    case Builtin::StrBefore:
    case Builtin::StrAfter: {
      if (!compatible(a[0], a[1])) return std::nullopt;
      auto pos = a[0].value.find(a[1].value);
      // No match gives a plain empty literal, while a match keeps the tag: STRBEFORE("abc"@en,
      // "z") is "" but STRBEFORE("abc"@en, "a") is ""@en. An empty search string matches at 0, so
      // STRAFTER then returns the whole text.
      if (pos == std::string::npos) return Term::literal("");
      if (e.builtin == Builtin::StrBefore) {
        std::string out = a[0].value.substr(0, pos);
        if (out.empty() && a[1].value.empty()) return like(a[0], "");
        return like(a[0], out);
      }
      return like(a[0], a[0].value.substr(pos + a[1].value.size()));
    }
    case Builtin::Substr: {
      if (!is_string_arg(a[0])) return std::nullopt;
      auto start = as_numeric(a[1]);
      if (!start) return std::nullopt;
      std::u32string u = decode_utf8(a[0].value);
      // Positions count code points from 1, and start and length are each rounded. For "foobar",
      // start 4 and length 2 keep positions 4 and 5, "ba"; start 0 and length 3 keep positions 1
      // and 2, "fo".
      long double from = std::floor(start->v + 0.5L);
      long double to = INFINITY;
      if (a.size() > 2) {
        auto len = as_numeric(a[2]);
        if (!len) return std::nullopt;
        to = from + std::floor(len->v + 0.5L);
      }
      // NaN can come from an argument or from a start of minus infinity with an infinite length.
      if (std::isnan(from) || std::isnan(to)) return like(a[0], "");
      std::u32string out;
      for (std::size_t i = 0; i < u.size(); ++i) {
        long double pos = static_cast<long double>(i + 1);
        // Comparing every position means that a start before the text or an end beyond it needs no
        // clamping.
        if (pos >= from && pos < to) out += u[i];
      }
      return like(a[0], encode(out));
    }
    case Builtin::Year:
    case Builtin::Month:
    case Builtin::Day:
    case Builtin::Hours:
    case Builtin::Minutes:
    case Builtin::Seconds:
    case Builtin::Timezone:
    case Builtin::Tz: {
      if (!a[0].is_literal() || a[0].datatype != vocab::xsd_date_time) return std::nullopt;
      auto d = parse_date_time(a[0].value);
      if (!d) return std::nullopt;
      switch (e.builtin) {
        case Builtin::Year: return integer(d->year);
        case Builtin::Month: return integer(d->month);
        case Builtin::Day: return integer(d->day);
        case Builtin::Hours: return integer(d->hour);
        case Builtin::Minutes: return integer(d->minute);
        case Builtin::Seconds: {
          std::string v = a[0].value;
          // Seconds are cut from the text to keep the fraction as written. The search for a zone
          // starts at 19, past the date's hyphens, and rfind stops there, so the colon in "-05:00"
          // is not taken: "2011-01-10T14:45:13.815-05:00" gives "13.815".
          auto colon = v.rfind(':', v.find_first_of("Z+-", 19) == std::string::npos ? v.size() : v.find_first_of("Z+-", 19));
          std::string sec = v.substr(colon + 1, 2);
          std::size_t k = colon + 3;
          if (k < v.size() && v[k] == '.') {
            std::size_t j = k + 1;
            while (j < v.size() && std::isdigit(static_cast<unsigned char>(v[j]))) ++j;
            sec += v.substr(k, j - k);
          }
          return Term::literal(sec, vocab::xsd_decimal);
        }
        case Builtin::Timezone: {
          // TIMEZONE is an error without a zone, whereas TZ below returns an empty string. An
          // offset of -300 minutes gives "-PT5H", and 330 gives "PT5H30M".
          if (!d->has_tz) return std::nullopt;
          int m = d->tz_minutes;
          if (m == 0) return Term::literal("PT0S", vocab::xsd_day_time_duration);
          std::string out = m < 0 ? "-PT" : "PT";
          m = std::abs(m);
          if (m / 60) out += std::to_string(m / 60) + "H";
          if (m % 60) out += std::to_string(m % 60) + "M";
          return Term::literal(out, vocab::xsd_day_time_duration);
        }
        default: {
          if (!d->has_tz) return Term::literal("");
          if (d->tz_minutes == 0) return Term::literal("Z");
          int m = d->tz_minutes;
          // The sign is written separately because dividing would lose it for offsets under an
          // hour: -30 gives "-00:30".
          return Term::literal(std::string(m < 0 ? "-" : "+") + two_digits(std::abs(m) / 60) + ":" +
                               two_digits(std::abs(m) % 60));
        }
      }
    }
    case Builtin::Md5: return digest(a[0], EVP_md5());
    case Builtin::Sha1: return digest(a[0], EVP_sha1());
    case Builtin::Sha256: return digest(a[0], EVP_sha256());
    case Builtin::Sha384: return digest(a[0], EVP_sha384());
    case Builtin::Sha512: return digest(a[0], EVP_sha512());
    case Builtin::StrLang:
      if (!a[0].is_simple_literal() || !a[1].is_simple_literal() || a[1].value.empty()) return std::nullopt;
      return Term::lang_literal(a[0].value, a[1].value);
    case Builtin::StrDt:
      if (!a[0].is_simple_literal() || !a[1].is_iri()) return std::nullopt;
      // The lexical form is not checked against the datatype here.
      return Term::literal(a[0].value, a[1].value);
    case Builtin::SameTerm: return boolean(a[0] == a[1]);
    case Builtin::IsIri: return boolean(a[0].is_iri());
    case Builtin::IsBlank: return boolean(a[0].is_blank());
    case Builtin::IsLiteral: return boolean(a[0].is_literal());
    case Builtin::IsNumeric: return boolean(as_numeric(a[0]).has_value());
    default: return std::nullopt;
  }
}

}  // namespace sparql::detail

namespace sparql {

// Makes the per-thread state ahead of the first query, so it has to run on each thread that is to
// be prepared. The static pattern is compiled once, by the first caller, but the search runs on
// every call because the storage it sets up belongs to the thread. The pattern is held outside
// regex_cache, so clearing that cache does not affect it.
void ready_this_thread() {
  (void)detail::regex_cache();
  (void)detail::stack_nearly_full(0);  // notes this thread's stack bounds
  // The regular-expression library's own storage is made by its first match
  // on this thread. Kept for the process, as every table of ours.
  static const auto& nothing = *new std::shared_ptr<const detail::XPathRegex>(detail::XPathRegex::compile("", ""));
  (void)nothing->search("");
}

}  // namespace sparql
