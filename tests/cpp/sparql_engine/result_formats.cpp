/*
 * Turns expected query results in several formats into rows that map a variable name to its term,
 * and decides whether engine results agree with them. XML results and RDF/XML share one small XML
 * reader, while TSV cells and Turtle go through the engine's Turtle parser. A result set written
 * as RDF is first read into a triple list and then turned into rows. An unbound variable is a
 * missing key in its row. Rows are compared by a backtracking search over a two-way blank node
 * map, which graph comparison reuses by treating a triple as a row of three cells.
 */
#include "result_formats.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "sparql/turtle.hpp"

namespace sparql_test {

namespace {

// ---- a minimal XML reader: elements, attributes, text and entities

struct XmlNode {
  // The prefix is kept, so callers either strip it with local_name or expand it against the
  // namespace declarations.
  std::string name;  // qualified name as written
  std::map<std::string, std::string> attrs;
  std::vector<XmlNode> children;
  // Holds the text directly inside this element, including the whitespace between child elements;
  // text of children stays with the children.
  std::string text;  // concatenated character data
};

// Recursive descent over one string with a shared cursor: content and element call each other, so
// the nesting of the document follows the call stack.
class XmlReader {
 public:
  // Keeps a reference, so the string must outlive the reader. The nodes that parse returns own
  // their text and may be kept longer.
  explicit XmlReader(const std::string& s) : s_(s) {}
  XmlNode parse() {
    XmlNode root;
    // The artificial root makes the document element an ordinary child, so child(doc, "sparql")
    // finds it the same way as deeper elements.
    root.name = "#document";
    content(root);
    return root;
  }

 private:
  // Replaces entities in character data and attribute values. The five named ones map to a
  // character, numeric ones to UTF-8, and other names add nothing to the output.
  std::string decode(std::string_view t) {
    std::string out;
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (t[i] != '&') {
        out += t[i];
        continue;
      }
      std::size_t semi = t.find(';', i);
      std::string_view ent = t.substr(i + 1, semi - i - 1);
      if (ent == "lt") out += '<';
      else if (ent == "gt") out += '>';
      else if (ent == "amp") out += '&';
      else if (ent == "quot") out += '"';
      else if (ent == "apos") out += '\'';
      else if (!ent.empty() && ent[0] == '#') {
        // A character reference is hexadecimal after #x and decimal after #. For "&#x41;" the
        // entity is "#x41", the digits "41" are read in base 16 and "A" is appended; "&#65;" gives
        // the same.
        unsigned cp = ent.size() > 1 && (ent[1] == 'x' || ent[1] == 'X')
                          ? std::stoul(std::string(ent.substr(2)), nullptr, 16)
                          : std::stoul(std::string(ent.substr(1)));
        sparql::append_utf8(out, static_cast<char32_t>(cp));
      }
      // Moves to the semicolon; the loop increment then steps past it.
      i = semi;
    }
    return out;
  }

  // Fills the parent with text and children until its end tag is consumed or the input ends. The
  // second case is how the artificial root finishes, as it has no end tag.
  void content(XmlNode& parent) {
    while (i_ < s_.size()) {
      if (s_[i_] != '<') {
        std::size_t end = s_.find('<', i_);
        if (end == std::string::npos) end = s_.size();
        parent.text += decode(std::string_view(s_).substr(i_, end - i_));
        i_ = end;
        continue;
      }
      // Comments and CDATA must be tested before the general "<!" case, which would match them too
      // and stop at the first ">" inside them.
      if (s_.compare(i_, 4, "<!--") == 0) {
        i_ = s_.find("-->", i_) + 3;
      } else if (s_.compare(i_, 9, "<![CDATA[") == 0) {
        std::size_t end = s_.find("]]>", i_);
        // CDATA is appended undecoded, since "&" has no special meaning there. The 9 is the length
        // of the opening marker.
        parent.text += s_.substr(i_ + 9, end - i_ - 9);
        i_ = end + 3;
      } else if (s_.compare(i_, 2, "<?") == 0 || s_.compare(i_, 2, "<!") == 0) {
        i_ = s_.find('>', i_) + 1;
      } else if (s_.compare(i_, 2, "</") == 0) {
        i_ = s_.find('>', i_) + 1;
        // The end tag belongs to the element whose content is being read, so returning hands
        // control back to element with the cursor behind the tag.
        return;
      } else {
        parent.children.push_back(element());
      }
    }
  }

  // Expects the cursor on "<" and leaves it just behind the whole element, including its end tag,
  // so content can go on with the next sibling.
  XmlNode element() {
    XmlNode n;
    ++i_;
    std::size_t start = i_;
    while (i_ < s_.size() && !std::isspace(static_cast<unsigned char>(s_[i_])) && s_[i_] != '>' && s_[i_] != '/') ++i_;
    n.name = s_.substr(start, i_ - start);
    while (true) {
      while (std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
      if (s_[i_] == '/') {
        // Skips both characters of "/>". Such an element has no content, so content must not be
        // called, or it would swallow the following siblings.
        i_ += 2;
        return n;
      }
      if (s_[i_] == '>') {
        ++i_;
        content(n);
        return n;
      }
      std::size_t eq = s_.find('=', i_);
      std::string key = s_.substr(i_, eq - i_);
      while (!key.empty() && std::isspace(static_cast<unsigned char>(key.back()))) key.pop_back();
      // The value ends at the same quote character that opened it, so an apostrophe may stand
      // inside a double-quoted value.
      std::size_t q = s_.find_first_of("\"'", eq);
      std::size_t qe = s_.find(s_[q], q + 1);
      n.attrs[key] = decode(std::string_view(s_).substr(q + 1, qe - q - 1));
      i_ = qe + 1;
    }
  }

  const std::string& s_;
  std::size_t i_ = 0;
};

// Drops the prefix, so "rdf:RDF" gives "RDF"; a name without a colon is returned unchanged.
std::string local_name(const std::string& qname) {
  auto c = qname.find(':');
  return c == std::string::npos ? qname : qname.substr(c + 1);
}

// Looks at direct children and returns the first match, or null. The pointer refers into the given
// node and is valid as long as that node is.
const XmlNode* child(const XmlNode& n, const std::string& local) {
  for (auto& c : n.children)
    if (local_name(c.name) == local) return &c;
  return nullptr;
}

// Maps the element inside a binding to a term. A kind other than uri or bnode is read as a
// literal, and a language tag takes precedence over a datatype. The text is used as it stands,
// since whitespace is part of a literal.
Term term_from_srx(const XmlNode& v) {
  std::string kind = local_name(v.name);
  if (kind == "uri") return Term::iri(v.text);
  if (kind == "bnode") return Term::blank(v.text);
  auto lang = v.attrs.find("xml:lang");
  if (lang != v.attrs.end()) return Term::lang_literal(v.text, lang->second);
  auto dt = v.attrs.find("datatype");
  return Term::literal(v.text, dt == v.attrs.end() ? std::string() : dt->second);
}

// ---- comparison

bool numeric_dt(const std::string& dt) {
  static const std::set<std::string> types = {
      "http://www.w3.org/2001/XMLSchema#integer", "http://www.w3.org/2001/XMLSchema#decimal",
      "http://www.w3.org/2001/XMLSchema#float", "http://www.w3.org/2001/XMLSchema#double"};
  return types.count(dt) > 0;
}

// Equal terms; numeric literals of one datatype compare by value, since the
// lexical form of a computed number is the implementation's choice.
bool same_term(const Term& a, const Term& b) {
  if (a == b) return true;
  if (a.is_literal() && b.is_literal() && a.datatype == b.datatype && numeric_dt(a.datatype)) {
    try {
      auto norm = [](std::string s) {
        if (s == "INF" || s == "+INF") return std::string("inf");
        if (s == "-INF") return std::string("-inf");
        return s;
      };
      long double x = std::stold(norm(a.value)), y = std::stold(norm(b.value));
      // The tolerance is relative: 1.0 and 1.0000000000001 differ by about 1e-13 and count as
      // equal. The plain equality test is needed for infinities, whose difference is NaN and would
      // fail the second test.
      return x == y || std::fabs(x - y) <= 1e-12L * std::max(std::fabs(x), std::fabs(y));
    } catch (...) {
      // Text that stold rejects or that is out of its range cannot be compared by value, and
      // identical terms were already accepted above.
      return false;
    }
  }
  return false;
}

// A one-to-one renaming between expected and actual blank node labels, built up while rows are
// paired and rolled back when a pairing fails.
class BlankMap {
 public:
  // Accepts a pair of terms if it fits the renaming so far. A label is added to the list just when
  // a new link is made, so the caller can take back its own links without touching earlier ones.
  bool unify(const Term& e, const Term& a, std::vector<std::string>& added) {
    if (e.is_blank() != a.is_blank()) return false;
    if (!e.is_blank()) return same_term(e, a);
    auto f = fwd_.find(e.value);
    auto b = back_.find(a.value);
    // If either label is already linked, it must be linked to the other one. With a linked to x,
    // the pair (b, x) is refused because x is taken, which stops two expected nodes from sharing
    // one actual node.
    if (f != fwd_.end() || b != back_.end()) return f != fwd_.end() && f->second == a.value;
    fwd_[e.value] = a.value;
    back_[a.value] = e.value;
    added.push_back(e.value);
    return true;
  }
  void undo(const std::vector<std::string>& added) {
    for (auto& k : added) {
      // The reverse entry goes first, because its key is read from the forward entry that the next
      // line removes.
      back_.erase(fwd_[k]);
      fwd_.erase(k);
    }
  }

 private:
  std::map<std::string, std::string> fwd_, back_;
};

std::string row_text(const std::map<std::string, Term>& r) {
  std::string out = "{";
  for (auto& [k, v] : r) out += " ?" + k + "=" + v.to_string();
  return out + " }";
}

bool has_blank(const std::map<std::string, Term>& r) {
  for (auto& [k, v] : r)
    if (v.is_blank()) return true;
  return false;
}

// Needs an empty list of added labels. On failure the map is put back as it was and the list is
// emptied; on success the new links stay, and the caller must undo them if it later gives up this
// pairing.
bool row_match(const std::map<std::string, Term>& e, const std::map<std::string, Term>& a, BlankMap& m,
               std::vector<std::string>& added) {
  // Equal sizes, together with finding each expected variable in the actual row, prove that both
  // rows bind the same variables.
  if (e.size() != a.size()) return false;
  for (auto& [k, v] : e) {
    auto it = a.find(k);
    if (it == a.end() || !m.unify(v, it->second, added)) {
      m.undo(added);
      added.clear();
      return false;
    }
  }
  return true;
}

// Pairs expected row k with an unused actual row and recurses to the next one, undoing the choice
// if the rest cannot be paired. It checks that the expected rows find partners, so the caller must
// first make sure that both lists have the same length.
bool match_rows(const std::vector<const std::map<std::string, Term>*>& exp,
                const std::vector<const std::map<std::string, Term>*>& act, std::size_t k, std::vector<bool>& used,
                BlankMap& m, long& budget) {
  if (k == exp.size()) return true;
  // The budget is shared by reference and counts calls over the whole search. A false result
  // therefore means either that no pairing exists or that the budget ran out.
  if (--budget < 0) return false;
  for (std::size_t j = 0; j < act.size(); ++j) {
    if (used[j]) continue;
    std::vector<std::string> added;
    if (!row_match(*exp[k], *act[j], m, added)) continue;
    used[j] = true;
    if (match_rows(exp, act, k + 1, used, m, budget)) return true;
    used[j] = false;
    m.undo(added);
  }
  return false;
}

}  // namespace

std::string read_file(const std::string& path) {
  // Binary mode keeps line endings as stored; the TSV and CSV readers strip a trailing carriage
  // return themselves.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string file_url(const std::string& path) {
  return "file://" + std::filesystem::absolute(path).lexically_normal().string();
}

Solutions read_srx(const std::string& text) {
  XmlNode doc = XmlReader(text).parse();
  const XmlNode* sparql = child(doc, "sparql");
  if (!sparql) throw std::runtime_error("not a SPARQL XML result");
  Solutions s;
  if (auto* b = child(*sparql, "boolean")) {
    s.is_boolean = true;
    std::string t = b->text;
    // Whitespace around the value is removed before the comparison, so a boolean element spread
    // over lines still reads correctly.
    t.erase(std::remove_if(t.begin(), t.end(), ::isspace), t.end());
    s.boolean = t == "true";
    return s;
  }
  if (auto* head = child(*sparql, "head"))
    for (auto& v : head->children)
      if (local_name(v.name) == "variable") s.variables.push_back(v.attrs.at("name"));
  if (auto* results = child(*sparql, "results")) {
    for (auto& r : results->children) {
      if (local_name(r.name) != "result") continue;
      std::map<std::string, Term> row;
      for (auto& b : r.children) {
        if (local_name(b.name) != "binding") continue;
        // The loop passes over whitespace, which is kept as text and not as a child. A variable
        // without a binding element gets no key.
        for (auto& v : b.children) row[b.attrs.at("name")] = term_from_srx(v);
      }
      s.rows.push_back(std::move(row));
    }
  }
  return s;
}

Solutions read_srj(const std::string& text) {
  auto j = nlohmann::json::parse(text);
  Solutions s;
  if (j.contains("boolean")) {
    s.is_boolean = true;
    s.boolean = j["boolean"].get<bool>();
    return s;
  }
  // Indexing a missing key of this mutable JSON object inserts null, and iterating over null does
  // nothing, so a result without vars yields no variables.
  for (auto& v : j["head"]["vars"]) s.variables.push_back(v.get<std::string>());
  for (auto& b : j["results"]["bindings"]) {
    std::map<std::string, Term> row;
    for (auto& [k, v] : b.items()) {
      std::string type = v["type"], value = v["value"];
      // Types other than uri and bnode are treated as literals, with the language tag checked
      // before the datatype.
      if (type == "uri") row[k] = Term::iri(value);
      else if (type == "bnode") row[k] = Term::blank(value);
      else if (v.contains("xml:lang")) row[k] = Term::lang_literal(value, v["xml:lang"].get<std::string>());
      else row[k] = Term::literal(value, v.contains("datatype") ? v["datatype"].get<std::string>() : std::string());
    }
    s.rows.push_back(std::move(row));
  }
  return s;
}

Solutions read_tsv(const std::string& text) {
  Solutions s;
  std::istringstream in(text);
  std::string line;
  bool header = true;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> cells;
    std::size_t start = 0;
    while (true) {
      std::size_t tab = line.find('\t', start);
      cells.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    if (header) {
      // Drops the leading question mark of a header cell, so "?name" becomes "name" and matches
      // the engine's variable names.
      for (auto& c : cells) s.variables.push_back(c.substr(1));
      header = false;
      continue;
    }
    // With one variable an empty line is a solution that leaves it unbound and must count as a
    // row. With another number of variables it holds no solution.
    if (line.empty() && s.variables.size() != 1) continue;
    std::map<std::string, Term> row;
    for (std::size_t i = 0; i < cells.size() && i < s.variables.size(); ++i) {
      if (cells[i].empty()) continue;
      // Each cell is one Turtle term: read it as the object of a triple.
      Graph g = read_turtle("<x:s> <x:p> " + cells[i] + " .", "");
      if (!g.empty()) row[s.variables[i]] = g[0][2];
    }
    s.rows.push_back(std::move(row));
  }
  return s;
}

// Collects the parser's triples in input order without removing duplicates; same_graph does that
// before it compares.
Graph read_turtle(const std::string& text, const std::string& base) {
  Graph g;
  sparql::parse_turtle(text, base, [&](const Term& s, const Term& p, const Term& o) { g.push_back({s, p, o}); });
  return g;
}

Graph read_rdfxml(const std::string& text, const std::string& base) {
  XmlNode doc = XmlReader(text).parse();
  Graph g;
  // One prefix table serves the whole document; a later declaration of a prefix replaces the
  // earlier one.
  std::map<std::string, std::string> ns;
  int anon = 0;
  // Joins namespace and local name: with prefix e bound to "urn:e#", "e:age" becomes "urn:e#age".
  // A name without a prefix uses the default namespace, stored under the empty key.
  auto expand = [&](const std::string& qname) {
    auto c = qname.find(':');
    std::string prefix = c == std::string::npos ? "" : qname.substr(0, c);
    return ns[prefix] + (c == std::string::npos ? qname : qname.substr(c + 1));
  };
  auto collect_ns = [&](const XmlNode& n) {
    for (auto& [k, v] : n.attrs) {
      if (k == "xmlns") ns[""] = v;
      else if (k.rfind("xmlns:", 0) == 0) ns[k.substr(6)] = v;
    }
  };
  // Both functions are declared before they are defined because they call each other: a node's
  // children are properties, and a property may contain a node.
  std::function<Term(const XmlNode&)> node_element;
  std::function<void(const Term&, const XmlNode&)> property;
  // Emits the triples of one node and returns its subject, which the enclosing property uses as
  // its object. Attributes are matched with the literal rdf: prefix, while element names are
  // expanded.
  node_element = [&](const XmlNode& n) -> Term {
    collect_ns(n);
    Term subject;
    if (n.attrs.count("rdf:about")) subject = Term::iri(sparql::resolve_iri(base, n.attrs.at("rdf:about")));
    else if (n.attrs.count("rdf:nodeID")) subject = Term::blank(n.attrs.at("rdf:nodeID"));
    else subject = Term::blank("x" + std::to_string(++anon));
    // An element name other than rdf:Description is shorthand for an rdf:type triple.
    if (expand(n.name) != std::string(sparql::vocab::rdf) + "Description")
      g.push_back({subject, Term::iri(std::string(sparql::vocab::rdf_type)), Term::iri(expand(n.name))});
    for (auto& c : n.children) property(subject, c);
    return subject;
  };
  // Picks the object by the first form that applies. parseType is tested before children because
  // its children are properties of a new blank node, and children are tested before text because
  // indentation around a nested node is text too.
  property = [&](const Term& subject, const XmlNode& p) {
    collect_ns(p);
    Term pred = Term::iri(expand(p.name));
    if (p.attrs.count("rdf:nodeID")) {
      g.push_back({subject, pred, Term::blank(p.attrs.at("rdf:nodeID"))});
    } else if (p.attrs.count("rdf:resource")) {
      g.push_back({subject, pred, Term::iri(sparql::resolve_iri(base, p.attrs.at("rdf:resource")))});
    } else if (p.attrs.count("rdf:parseType") && p.attrs.at("rdf:parseType") == "Resource") {
      Term b = Term::blank("x" + std::to_string(++anon));
      g.push_back({subject, pred, b});
      for (auto& c : p.children) property(b, c);
    } else if (!p.children.empty()) {
      g.push_back({subject, pred, node_element(p.children[0])});
    } else if (p.attrs.count("rdf:datatype")) {
      g.push_back({subject, pred, Term::literal(p.text, p.attrs.at("rdf:datatype"))});
    } else if (p.attrs.count("xml:lang")) {
      g.push_back({subject, pred, Term::lang_literal(p.text, p.attrs.at("xml:lang"))});
    } else {
      g.push_back({subject, pred, Term::literal(p.text)});
    }
  };
  for (auto& top : doc.children) {
    // Needed for the rdf:RDF wrapper, which is never passed to node_element although it usually
    // carries the prefix declarations.
    collect_ns(top);
    if (local_name(top.name) == "RDF")
      for (auto& n : top.children) node_element(n);
    else
      node_element(top);
  }
  return g;
}

Solutions solutions_from_graph(const Graph& g) {
  const std::string rs = "http://www.w3.org/2001/sw/DataAccess/tests/result-set#";
  // Scans all triples for the objects of one subject and one result-set property, in graph order.
  // An absent property gives an empty list, which the callers read as optional.
  auto objects = [&](const Term& s, const std::string& p) {
    std::vector<Term> out;
    for (auto& t : g)
      if (t[0] == s && t[1].value == rs + p) out.push_back(t[2]);
    return out;
  };
  Solutions out;
  for (auto& t : g) {
    if (t[1].value != std::string(sparql::vocab::rdf_type) || t[2].value != rs + "ResultSet") continue;
    const Term& set = t[0];
    for (auto& b : objects(set, "boolean")) {
      out.is_boolean = true;
      out.boolean = b.value == "true";
    }
    for (auto& v : objects(set, "resultVariable")) out.variables.push_back(v.value);
    std::vector<std::pair<long, std::map<std::string, Term>>> rows;
    for (auto& sol : objects(set, "solution")) {
      std::map<std::string, Term> row;
      for (auto& b : objects(sol, "binding")) {
        auto var = objects(b, "variable");
        auto val = objects(b, "value");
        if (!var.empty() && !val.empty()) row[var[0].value] = val[0];
      }
      auto idx = objects(sol, "index");
      // A solution without an index gets 0. The stable sort below then leaves unindexed solutions
      // in graph order, while indexed ones take the order that an ordered query is checked
      // against.
      rows.emplace_back(idx.empty() ? 0 : std::stol(idx[0].value), std::move(row));
    }
    std::stable_sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (auto& r : rows) out.rows.push_back(std::move(r.second));
  }
  return out;
}

Solutions to_solutions(const sparql::QueryResult& r) {
  Solutions s;
  if (r.kind == sparql::QueryResult::Kind::Boolean) {
    s.is_boolean = true;
    s.boolean = r.boolean;
    return s;
  }
  s.variables = r.variables;
  for (auto& row : r.rows) {
    std::map<std::string, Term> m;
    // Unbound cells are left out rather than stored empty, so rows have the same shape as those
    // from the readers and row sizes can be compared.
    for (std::size_t i = 0; i < row.size(); ++i)
      if (row[i]) m[r.variables[i]] = *row[i];
    s.rows.push_back(std::move(m));
  }
  return s;
}

bool same_solutions(const Solutions& expected, const Solutions& actual, const std::vector<std::string>& ordered_vars,
                    std::string& why) {
  if (expected.is_boolean != actual.is_boolean) {
    why = "result kind differs";
    return false;
  }
  if (expected.is_boolean) {
    if (expected.boolean != actual.boolean) why = std::string("expected ") + (expected.boolean ? "true" : "false");
    return expected.boolean == actual.boolean;
  }
  if (expected.rows.size() != actual.rows.size()) {
    why = "expected " + std::to_string(expected.rows.size()) + " rows, got " + std::to_string(actual.rows.size());
    if (!actual.rows.empty()) why += "; first: " + row_text(actual.rows[0]);
    return false;
  }
  // Rows without blank nodes first: they must pair off exactly.
  std::vector<const std::map<std::string, Term>*> exp, act;
  for (auto& r : expected.rows) exp.push_back(&r);
  for (auto& r : actual.rows) act.push_back(&r);
  // Such rows add no links to the blank node map, so placing them first keeps them out of the
  // backtracking over labels. The sort moves pointers, and the original row order remains for the
  // ordered check below.
  std::sort(exp.begin(), exp.end(), [](auto* a, auto* b) { return has_blank(*a) < has_blank(*b); });
  std::vector<bool> used(act.size(), false);
  BlankMap m;
  long budget = 2000000;
  if (!match_rows(exp, act, 0, used, m, budget)) {
    // Name one expected row that has no counterpart, to help the reader.
    for (auto* e : exp) {
      bool found = false;
      for (auto* a : act) {
        // A fresh map for each pair ignores links from other rows, so a row reported here has no
        // counterpart under any renaming.
        BlankMap fresh;
        std::vector<std::string> added;
        if (row_match(*e, *a, fresh, added)) found = true;
      }
      if (!found) {
        why = "missing " + row_text(*e);
        return false;
      }
    }
    // Also reached when rows repeat a different number of times: expected A, A, B against actual
    // A, B, B leaves no single row missing.
    why = "rows differ (blank node structure)";
    return false;
  }
  if (!ordered_vars.empty()) {
    for (std::size_t i = 0; i < expected.rows.size(); ++i) {
      for (auto& v : ordered_vars) {
        auto e = expected.rows[i].find(v), a = actual.rows[i].find(v);
        bool eb = e != expected.rows[i].end(), ab = a != actual.rows[i].end();
        // At each position both sides must agree on whether the variable is bound and on its
        // value. For an expected blank node just the binding is checked, as labels are arbitrary.
        if (eb != ab || (eb && !e->second.is_blank() && !same_term(e->second, a->second))) {
          why = "order differs at row " + std::to_string(i) + ": " + row_text(actual.rows[i]);
          return false;
        }
      }
    }
  }
  return true;
}

bool same_graph(const Graph& expected, const Graph& actual, std::string& why) {
  // A graph is a set, so repeated triples must go before the sizes are compared. The key is the
  // printed form of the three terms.
  auto dedupe = [](Graph g) {
    std::vector<std::string> keys;
    Graph out;
    std::set<std::string> seen;
    for (auto& t : g)
      if (seen.insert(t[0].to_string() + t[1].to_string() + t[2].to_string()).second) out.push_back(t);
    return out;
  };
  Graph e = dedupe(expected), a = dedupe(actual);
  if (e.size() != a.size()) {
    why = "expected " + std::to_string(e.size()) + " triples, got " + std::to_string(a.size());
    return false;
  }
  Solutions se, sa;
  for (auto& t : e) se.rows.push_back({{"s", t[0]}, {"p", t[1]}, {"o", t[2]}});
  for (auto& t : a) sa.rows.push_back({{"s", t[0]}, {"p", t[1]}, {"o", t[2]}});
  // Blank nodes shared between triples are matched consistently, because one map spans all rows.
  // The variable lists stay empty, as the comparison reads just the rows.
  return same_solutions(se, sa, {}, why);
}

bool same_csv(const std::string& expected_csv, const Solutions& actual, std::string& why) {
  // Writes a term as a CSV field: quotes are added when the text holds a comma, quote or line
  // break, and inner quotes are doubled, so a"b becomes "a""b".
  auto cell = [](const Term& t) {
    std::string v = t.is_blank() ? "_:b" : t.value;
    if (v.find_first_of(",\"\n\r") != std::string::npos) {
      std::string q = "\"";
      for (char c : v) q += c == '"' ? std::string("\"\"") : std::string(1, c);
      return q + "\"";
    }
    return v;
  };
  std::vector<std::string> lines;
  std::string header;
  for (std::size_t i = 0; i < actual.variables.size(); ++i) header += (i ? "," : "") + actual.variables[i];
  for (auto& r : actual.rows) {
    std::string line;
    for (std::size_t i = 0; i < actual.variables.size(); ++i) {
      if (i) line += ",";
      auto it = r.find(actual.variables[i]);
      if (it != r.end()) line += cell(it->second);
    }
    lines.push_back(line);
  }
  std::istringstream in(expected_csv);
  std::string l;
  std::vector<std::string> exp;
  bool first = true;
  std::string exp_header;
  while (std::getline(in, l)) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (first) {
      exp_header = l;
      first = false;
      continue;
    }
    // Blank node labels are arbitrary: compare them as one label.
    std::string norm;
    for (std::size_t i = 0; i < l.size(); ++i) {
      // A label is recognised at the start of a field only, so "_:" inside other text is kept.
      // "_:g1,x" becomes "_:b,x", the form the cell function writes.
      if (l.compare(i, 2, "_:") == 0 && (i == 0 || l[i - 1] == ',')) {
        norm += "_:b";
        i += 2;
        while (i < l.size() && l[i] != ',') ++i;
        // Steps back because the loop increment follows; otherwise the comma after the label would
        // be lost.
        --i;
      } else {
        norm += l[i];
      }
    }
    exp.push_back(norm);
  }
  if (exp_header != header) {
    why = "header '" + header + "' vs '" + exp_header + "'";
    return false;
  }
  // Both sides are sorted, so row order is ignored while repeated rows still count.
  std::sort(lines.begin(), lines.end());
  std::sort(exp.begin(), exp.end());
  if (lines != exp) {
    why = "CSV rows differ";
    return false;
  }
  return true;
}

}  // namespace sparql_test
