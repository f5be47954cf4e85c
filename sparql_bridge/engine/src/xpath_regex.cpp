// XPath regular expressions (the XML Schema syntax with ^, $, reluctant
// quantifiers and the flags s, m, i, x, q) translated to RE2. The translation
// rejects what XPath does not allow (stacked quantifiers, unescaped braces,
// lookarounds) and what RE2 cannot run (back-references, repeat counts above
// 1000), so no pattern can make matching exponential or recursive.
#include "xpath_regex.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "sparql/term.hpp"

namespace sparql::detail {

namespace {

constexpr char32_t kMaxCode = 0x10FFFF;
constexpr int kMaxRepeat = 1000;      // RE2's own bound on counted repetition
constexpr int kMaxGroupDepth = 100;   // parentheses and class subtractions

// One item of an RE2 character class: a code point range or a Unicode
// category (negated: \P).
struct Item {
  char32_t lo = 0, hi = 0;
  std::string category;
  bool negated = false;
};

// A set of characters: the union of its items, or its complement. Sets are
// kept as atoms: a positive set holds only ranges or one category, so that
// its complement is again a list of items RE2 can write.
struct Set {
  bool complement = false;
  std::vector<Item> items;
};

// A character class: the union of its atoms (\w inside a positive class, for
// one, is a complemented atom next to the others).
using Class = std::vector<Set>;

struct Fail {
  std::string why;
};

constexpr std::size_t kMaxAtoms = 64;  // bound on the expansion of negations

Item range(char32_t lo, char32_t hi) { return Item{lo, hi, {}, false}; }
Item category(std::string name, bool negated) { return Item{0, 0, std::move(name), negated}; }

// The atoms of the union of `items`: their ranges together, each category alone.
Class atoms(const std::vector<Item>& items) {
  Class out;
  Set ranges;
  for (const Item& it : items) {
    if (it.category.empty()) ranges.items.push_back(it);
    else out.push_back(Set{false, {it}});
  }
  if (!ranges.items.empty()) out.insert(out.begin(), std::move(ranges));
  return out;
}

// Items whose union is the complement of an atom.
std::vector<Item> complement_items(const Set& atom) {
  if (atom.complement) return atom.items;
  if (atom.items.size() == 1 && !atom.items[0].category.empty())
    return {category(atom.items[0].category, !atom.items[0].negated)};
  std::vector<Item> sorted = atom.items;
  std::sort(sorted.begin(), sorted.end(), [](const Item& x, const Item& y) { return x.lo < y.lo; });
  std::vector<Item> out;
  char32_t next = 0;  // first code point not yet covered
  for (const Item& it : sorted) {
    if (it.lo > next) out.push_back(range(next, it.lo - 1));
    if (it.hi >= kMaxCode) return out;
    next = std::max(next, static_cast<char32_t>(it.hi + 1));
  }
  out.push_back(range(next, kMaxCode));
  return out;
}

// The intersection of atoms, as one complemented atom: x ∩ y = ¬(¬x ∪ ¬y).
Set intersection(const std::vector<const Set*>& parts) {
  Set out{true, {}};
  for (const Set* atom : parts) {
    auto c = complement_items(*atom);
    out.items.insert(out.items.end(), c.begin(), c.end());
  }
  return out;
}

// ¬(a1 ∪ a2 ...) = ¬a1 ∩ ¬a2 ...; each ¬ai is a union of atoms, so the
// intersection distributes into a union of intersections of atoms.
Class complement(const Class& c) {
  std::vector<Class> factors;
  for (const Set& atom : c) factors.push_back(atom.complement ? atoms(atom.items) : Class{Set{true, atom.items}});
  std::vector<std::vector<const Set*>> combos{{}};
  for (const Class& f : factors) {
    std::vector<std::vector<const Set*>> next;
    for (const auto& combo : combos) {
      for (const Set& atom : f) {
        next.push_back(combo);
        next.back().push_back(&atom);
        if (next.size() > kMaxAtoms) throw Fail{"character class too complex"};
      }
    }
    combos = std::move(next);
  }
  Class out;
  // ¬(empty union) is every character.
  for (const auto& combo : combos) out.push_back(combo.empty() ? Set{true, {}} : intersection(combo));
  return out;
}

// a - b = a ∩ ¬b, atom by atom.
Class subtract(const Class& a, const Class& b) {
  Class not_b = complement(b);
  Class out;
  for (const Set& x : a) {
    for (const Set& y : not_b) {
      out.push_back(intersection({&x, &y}));
      if (out.size() > kMaxAtoms) throw Fail{"character class too complex"};
    }
  }
  return out;
}

void append_code(std::string& out, char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\x{%X}", static_cast<unsigned>(c));
  out += buf;
}

void append_literal(std::string& out, char32_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') out += static_cast<char>(c);
  else append_code(out, c);
}

std::string emit_set(const Set& s) {
  if (s.items.empty()) return s.complement ? "[\\x{0}-\\x{10FFFF}]" : "[^\\x{0}-\\x{10FFFF}]";
  std::string out = s.complement ? "[^" : "[";
  for (const Item& it : s.items) {
    if (!it.category.empty()) {
      out += it.negated ? "\\P{" : "\\p{";
      out += it.category;
      out += '}';
    } else {
      append_code(out, it.lo);
      if (it.hi != it.lo) {
        out += '-';
        append_code(out, it.hi);
      }
    }
  }
  return out + "]";
}

std::string emit_class(const Class& c) {
  // Positive atoms merge into one bracket; complemented ones are alternatives.
  Class sets;
  Set positive;
  for (const Set& atom : c) {
    if (atom.complement) sets.push_back(atom);
    else positive.items.insert(positive.items.end(), atom.items.begin(), atom.items.end());
  }
  if (!positive.items.empty() || sets.empty()) sets.insert(sets.begin(), std::move(positive));
  if (sets.size() == 1) return emit_set(sets[0]);
  std::string out = "(?:";
  for (std::size_t i = 0; i < sets.size(); ++i) {
    if (i) out += '|';
    out += emit_set(sets[i]);
  }
  return out + ")";
}

// XML name characters (\i: first character of a name, \c: any of a name).
std::vector<Item> name_start_items() {
  return {range(':', ':'),         range('A', 'Z'),         range('_', '_'),         range('a', 'z'),
          range(0xC0, 0xD6),       range(0xD8, 0xF6),       range(0xF8, 0x2FF),      range(0x370, 0x37D),
          range(0x37F, 0x1FFF),    range(0x200C, 0x200D),   range(0x2070, 0x218F),   range(0x2C00, 0x2FEF),
          range(0x3001, 0xD7FF),   range(0xF900, 0xFDCF),   range(0xFDF0, 0xFFFD),   range(0x10000, 0xEFFFF)};
}
std::vector<Item> name_items() {
  auto v = name_start_items();
  for (Item it : {range('-', '.'), range('0', '9'), range(0xB7, 0xB7), range(0x300, 0x36F), range(0x203F, 0x2040)})
    v.push_back(it);
  return v;
}

bool known_category(const std::string& name) {
  static const char* names[] = {"L",  "Lu", "Ll", "Lt", "Lm", "Lo", "M",  "Mn", "Mc", "Me", "N",  "Nd",
                                "Nl", "No", "P",  "Pc", "Pd", "Ps", "Pe", "Pi", "Pf", "Po", "Z",  "Zs",
                                "Zl", "Zp", "S",  "Sm", "Sc", "Sk", "So", "C",  "Cc", "Cf", "Co"};
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

class Translator {
 public:
  Translator(std::u32string p, bool dot_all) : p_(std::move(p)), dot_all_(dot_all) {}

  std::string run() {
    std::string out;
    int depth = 0;
    bool can_repeat = false;  // an atom precedes, not yet quantified
    while (i_ < p_.size()) {
      char32_t c = p_[i_];
      switch (c) {
        case '(':
          if (++depth > kMaxGroupDepth) throw Fail{"groups nested too deeply"};
          out += '(';
          ++i_;
          can_repeat = false;
          break;
        case ')':
          if (depth == 0) throw Fail{"unbalanced ')'"};
          --depth;
          out += ')';
          ++i_;
          can_repeat = true;
          break;
        case '|':
          out += '|';
          ++i_;
          can_repeat = false;
          break;
        case '^':
        case '$':
          out += static_cast<char>(c);
          ++i_;
          can_repeat = false;
          break;
        case '.':
          out += dot_all_ ? "(?s:.)" : "[^\\n\\r]";
          ++i_;
          can_repeat = true;
          break;
        case '?':
        case '*':
        case '+':
        case '{': {
          if (!can_repeat) throw Fail{"quantifier without anything to repeat"};
          if (c == '{') {
            out += quantity();
          } else {
            out += static_cast<char>(c);
            ++i_;
          }
          if (i_ < p_.size() && p_[i_] == '?') {
            out += '?';
            ++i_;
          }
          can_repeat = false;
          break;
        }
        case '}':
        case ']': throw Fail{std::string("unescaped '") + static_cast<char>(c) + "'"};
        case '[':
          out += emit_class(char_class(0));
          can_repeat = true;
          break;
        case '\\': {
          Class cls = escape(false);
          out += emit_class(cls);
          can_repeat = true;
          break;
        }
        default:
          append_literal(out, c);
          ++i_;
          can_repeat = true;
      }
    }
    if (depth != 0) throw Fail{"unbalanced '('"};
    return out;
  }

 private:
  std::string quantity() {
    ++i_;  // '{'
    auto number = [&]() {
      std::size_t start = i_;
      long v = 0;
      while (i_ < p_.size() && p_[i_] >= '0' && p_[i_] <= '9') {
        v = std::min<long>(v * 10 + (p_[i_] - '0'), kMaxRepeat + 1);
        ++i_;
      }
      if (i_ == start) throw Fail{"expected a number in a quantifier"};
      if (v > kMaxRepeat) throw Fail{"repeat count above " + std::to_string(kMaxRepeat)};
      return v;
    };
    long lo = number(), hi = lo;
    bool open = false;
    if (i_ < p_.size() && p_[i_] == ',') {
      ++i_;
      if (i_ < p_.size() && p_[i_] == '}') open = true;
      else hi = number();
    }
    if (i_ >= p_.size() || p_[i_] != '}') throw Fail{"unterminated quantifier"};
    ++i_;
    if (!open && hi < lo) throw Fail{"quantifier {n,m} with m below n"};
    char buf[32];
    if (open) std::snprintf(buf, sizeof buf, "{%ld,}", lo);
    else std::snprintf(buf, sizeof buf, "{%ld,%ld}", lo, hi);
    return buf;
  }

  // At a backslash. A single character gives a one-range class; with
  // `single_only` (range ends) anything else is an error.
  Class escape(bool single_only) {
    ++i_;
    if (i_ >= p_.size()) throw Fail{"pattern ends with '\\'"};
    char32_t c = p_[i_++];
    static constexpr std::u32string_view singles = U"nrt\\|.?*+(){}-[]^$";
    if (singles.find(c) != std::u32string_view::npos) {
      char32_t v = c == 'n' ? U'\n' : c == 'r' ? U'\r' : c == 't' ? U'\t' : c;
      return {Set{false, {range(v, v)}}};
    }
    if (single_only) throw Fail{"a range must end in a single character"};
    switch (c) {
      case 's': return {Set{false, {range(' ', ' '), range('\t', '\t'), range('\n', '\n'), range('\r', '\r')}}};
      case 'S': return {Set{true, {range(' ', ' '), range('\t', '\t'), range('\n', '\n'), range('\r', '\r')}}};
      case 'd': return {Set{false, {category("Nd", false)}}};
      case 'D': return {Set{false, {category("Nd", true)}}};
      case 'w': return {Set{true, {category("P", false), category("Z", false), category("C", false)}}};
      case 'W': return atoms({category("P", false), category("Z", false), category("C", false)});
      case 'i': return {Set{false, name_start_items()}};
      case 'I': return {Set{true, name_start_items()}};
      case 'c': return {Set{false, name_items()}};
      case 'C': return {Set{true, name_items()}};
      case 'p':
      case 'P': {
        if (i_ >= p_.size() || p_[i_] != '{') throw Fail{"expected '{' after \\p"};
        std::size_t close = p_.find('}', i_);
        if (close == std::u32string::npos) throw Fail{"unterminated \\p{...}"};
        std::string name;
        for (std::size_t k = i_ + 1; k < close; ++k) {
          if (p_[k] > 0x7F) throw Fail{"unknown character property"};
          name += static_cast<char>(p_[k]);
        }
        i_ = close + 1;
        if (name.rfind("Is", 0) == 0) throw Fail{"Unicode block escapes are not supported"};
        if (!known_category(name)) throw Fail{"unknown character category '" + name + "'"};
        return {Set{false, {category(name, c == 'P')}}};
      }
      default: break;
    }
    if (c >= '0' && c <= '9') throw Fail{"back-references are not supported"};
    throw Fail{"unknown escape"};
  }

  // At '['.
  Class char_class(int depth) {
    if (depth >= kMaxGroupDepth) throw Fail{"character classes nested too deeply"};
    ++i_;
    bool negated = false;
    if (i_ < p_.size() && p_[i_] == '^') {
      negated = true;
      ++i_;
    }
    Set plain;
    Class extra;
    std::optional<Class> minus;
    bool first = true;
    while (true) {
      if (i_ >= p_.size()) throw Fail{"unterminated character class"};
      char32_t c = p_[i_];
      if (c == ']') {
        if (first) throw Fail{"empty character class"};
        ++i_;
        break;
      }
      if (c == '-' && !first && i_ + 1 < p_.size() && p_[i_ + 1] == '[') {
        ++i_;
        minus = char_class(depth + 1);
        if (i_ >= p_.size() || p_[i_] != ']') throw Fail{"expected ']' after a class subtraction"};
        ++i_;
        break;
      }
      if (c == '[') throw Fail{"unescaped '[' in a character class"};
      char32_t lo;
      if (c == '\\') {
        Class e = escape(false);
        bool single = e.size() == 1 && !e[0].complement && e[0].items.size() == 1 && e[0].items[0].category.empty();
        if (!single) {
          for (Set& s : e) {
            if (s.complement) extra.push_back(std::move(s));
            else plain.items.insert(plain.items.end(), s.items.begin(), s.items.end());
          }
          first = false;
          continue;
        }
        lo = e[0].items[0].lo;
      } else {
        if (c == '-' && !first && !(i_ + 1 < p_.size() && p_[i_ + 1] == ']'))
          throw Fail{"'-' must be escaped inside a character class"};
        lo = c;
        ++i_;
      }
      char32_t hi = lo;
      if (i_ + 1 < p_.size() && p_[i_] == '-' && p_[i_ + 1] != ']' && p_[i_ + 1] != '[') {
        ++i_;
        if (p_[i_] == '\\') {
          hi = escape(true)[0].items[0].lo;
        } else {
          hi = p_[i_++];
        }
        if (hi < lo) throw Fail{"character range out of order"};
      }
      plain.items.push_back(range(lo, hi));
      first = false;
    }
    Class cls = atoms(plain.items);
    for (Set& s : extra) cls.push_back(std::move(s));
    if (negated) cls = complement(cls);
    if (minus) cls = subtract(cls, *minus);
    return cls;
  }

  std::u32string p_;
  std::size_t i_ = 0;
  bool dot_all_;
};

// The x flag: whitespace outside character classes is dropped before the
// pattern is read, so "a{2, 3}" and "a +" mean "a{2,3}" and "a+".
std::u32string without_spaces(const std::u32string& p) {
  std::u32string out;
  int depth = 0;  // inside a class (subtractions nest)
  for (std::size_t i = 0; i < p.size(); ++i) {
    char32_t c = p[i];
    if (c == '\\' && i + 1 < p.size()) {
      out += c;
      out += p[++i];
      continue;
    }
    if (c == '[') ++depth;
    else if (c == ']' && depth > 0) --depth;
    if (depth == 0 && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) continue;
    out += c;
  }
  return out;
}

}  // namespace

std::optional<std::string> XPathRegex::translate(std::string_view pattern, std::string_view flags, std::string* why) {
  bool dot_all = false, multi_line = false, extended = false, literal = false;
  for (char f : flags) {
    if (f == 's') dot_all = true;
    else if (f == 'm') multi_line = true;
    else if (f == 'x') extended = true;
    else if (f == 'q') literal = true;
    else if (f != 'i') {
      if (why) *why = std::string("unknown flag '") + f + "'";
      return std::nullopt;
    }
  }
  if (literal) {
    std::string out;
    for (char32_t c : decode_utf8(pattern)) append_literal(out, c);
    return out;
  }
  std::u32string p = decode_utf8(pattern);
  if (extended) p = without_spaces(p);
  try {
    std::string body = Translator(std::move(p), dot_all).run();
    return multi_line ? "(?m)" + body : body;
  } catch (const Fail& f) {
    if (why) *why = f.why;
    return std::nullopt;
  }
}

std::shared_ptr<const XPathRegex> XPathRegex::compile(std::string_view pattern, std::string_view flags,
                                                      std::string* why) {
  auto translated = translate(pattern, flags, why);
  if (!translated) return nullptr;
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingUTF8);
  options.set_log_errors(false);
  options.set_case_sensitive(flags.find('i') == std::string_view::npos);
  auto out = std::make_shared<XPathRegex>();
  out->re_ = std::make_unique<RE2>(*translated, options);
  if (!out->re_->ok()) {
    if (why) *why = out->re_->error();
    return nullptr;
  }
  return out;
}

XPathRegex::~XPathRegex() = default;

bool XPathRegex::search(std::string_view text) const { return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *re_); }

bool XPathRegex::matches_empty() const { return RE2::PartialMatch("", *re_); }

std::optional<std::string> XPathRegex::replace(std::string_view text, std::string_view replacement) const {
  int groups = re_->NumberOfCapturingGroups();
  // The replacement as literal text and group numbers (-1 ends a literal run).
  struct Part {
    std::string text;
    int group = -1;
  };
  std::vector<Part> parts;
  std::string lit;
  for (std::size_t i = 0; i < replacement.size(); ++i) {
    char c = replacement[i];
    if (c == '\\') {
      if (i + 1 >= replacement.size() || (replacement[i + 1] != '\\' && replacement[i + 1] != '$')) return std::nullopt;
      lit += replacement[++i];
    } else if (c == '$') {
      if (i + 1 >= replacement.size() || replacement[i + 1] < '0' || replacement[i + 1] > '9') return std::nullopt;
      int n = replacement[++i] - '0';
      // Further digits belong to the number while it names an existing group.
      while (i + 1 < replacement.size() && replacement[i + 1] >= '0' && replacement[i + 1] <= '9' &&
             n * 10 + (replacement[i + 1] - '0') <= groups) {
        n = n * 10 + (replacement[++i] - '0');
      }
      parts.push_back({std::move(lit), -1});
      lit.clear();
      parts.push_back({{}, n});
    } else {
      lit += c;
    }
  }
  parts.push_back({std::move(lit), -1});

  re2::StringPiece input(text.data(), text.size());
  std::vector<re2::StringPiece> m(groups + 1);
  std::string out;
  std::size_t pos = 0;
  while (pos <= text.size() && re_->Match(input, pos, text.size(), RE2::UNANCHORED, m.data(), groups + 1)) {
    std::size_t start = m[0].data() - text.data(), end = start + m[0].size();
    out.append(text.substr(pos, start - pos));
    for (const Part& part : parts) {
      if (part.group < 0) out += part.text;
      else if (part.group <= groups && m[part.group].data()) out.append(m[part.group].data(), m[part.group].size());
    }
    if (end == start) {
      // Only for patterns that match the empty text, which fn:replace refuses
      // before it gets here; step one character so the loop always ends.
      if (end >= text.size()) {
        pos = text.size() + 1;
        break;
      }
      std::size_t step = 1;
      while (end + step < text.size() && (static_cast<unsigned char>(text[end + step]) & 0xC0) == 0x80) ++step;
      out.append(text.substr(end, step));
      end += step;
    }
    pos = end;
  }
  if (pos < text.size()) out.append(text.substr(pos));
  return out;
}

}  // namespace sparql::detail
