// Test support: reading expected query results (SPARQL XML/JSON/TSV/CSV
// results, RDF result sets in Turtle or RDF/XML) and comparing them with
// engine results, blank nodes matched up to renaming.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sparql/engine.hpp"
#include "sparql/term.hpp"

namespace sparql_test {

using sparql::Term;
using Graph = std::vector<std::array<Term, 3>>;

struct Solutions {
  bool is_boolean = false;
  bool boolean = false;
  std::vector<std::string> variables;
  std::vector<std::map<std::string, Term>> rows;
};

std::string read_file(const std::string& path);
std::string file_url(const std::string& path);

Solutions read_srx(const std::string& text);
Solutions read_srj(const std::string& text);
Solutions read_tsv(const std::string& text);
// A result set described in RDF (rs: vocabulary).
Solutions solutions_from_graph(const Graph& g);
Graph read_rdfxml(const std::string& text, const std::string& base);
Graph read_turtle(const std::string& text, const std::string& base);

Solutions to_solutions(const sparql::QueryResult& r);

// Multiset equality with blank nodes matched by a consistent renaming. With
// `ordered_vars` non-empty, the sequence of those variables' values must match.
bool same_solutions(const Solutions& expected, const Solutions& actual, const std::vector<std::string>& ordered_vars,
                    std::string& why);
bool same_graph(const Graph& expected, const Graph& actual, std::string& why);
// CSV loses types: compare the text of every value.
bool same_csv(const std::string& expected_csv, const Solutions& actual, std::string& why);

}  // namespace sparql_test
