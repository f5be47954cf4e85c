// Reading Turtle (and so N-Triples) documents into triples, for loading
// stores from files.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "sparql/store.hpp"
#include "sparql/term.hpp"

namespace sparql {

using TripleSink = std::function<void(const Term& s, const Term& p, const Term& o)>;

// Throws SyntaxError (line and column) on malformed input.
void parse_turtle(std::string_view text, const std::string& base, const TripleSink& sink);

// Convenience: adds every triple of a Turtle document to an unfrozen store.
void load_turtle(Store& store, std::string_view text, const std::string& base = {});

}  // namespace sparql
