// libFuzzer target: a query text parsed and evaluated over a small fixed
// store. Syntax and evaluation errors are expected outcomes; any other
// exception, a crash, a sanitizer report or a hang is a finding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sparql/engine.hpp"
#include "sparql/query.hpp"
#include "sparql/turtle.hpp"

namespace {

// A few objects with the kinds of values real models hold, kept small so
// that cross products stay small too.
constexpr std::string_view kData = R"(
@prefix cim: <http://iec.ch/TC57/CIM100#> .
@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .
@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .
@prefix : <http://example.org/> .
:L1 rdf:type cim:ACLineSegment ; cim:IdentifiedObject.name "Line 1" ; cim:ACLineSegment.r 1.5 ;
    cim:ConductingEquipment.BaseVoltage :BV ; cim:IdentifiedObject.description "a line"@en .
:L2 rdf:type cim:ACLineSegment ; cim:IdentifiedObject.name "Line 2" ; cim:ACLineSegment.r "2.5e0"^^xsd:double .
:BV rdf:type cim:BaseVoltage ; cim:BaseVoltage.nominalVoltage 400 ; :next :L1 .
:T1 cim:Terminal.ConductingEquipment :L1 ; cim:ACDCTerminal.sequenceNumber 1 ; :when "2024-01-02T03:04:05Z"^^xsd:dateTime .
:T2 cim:Terminal.ConductingEquipment :L1 ; cim:ACDCTerminal.sequenceNumber -9223372036854775808 ; :list ( 1 2 ) .
_:b :p :L2 ; :q true .
)";

const sparql::PrefixMap kPrefixes = {
    {"cim", "http://iec.ch/TC57/CIM100#"},
    {"rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#"},
    {"xsd", "http://www.w3.org/2001/XMLSchema#"},
    {"", "http://example.org/"},
};

const sparql::Store& store() {
  static const sparql::Store s = [] {
    sparql::Store st;
    sparql::load_turtle(st, kData);
    st.freeze();
    return st;
  }();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // A small memory budget: a query whose solutions are merely many (a cross
  // product of unions over this store gives millions) ends as an evaluation
  // error at once instead of taking minutes under the sanitizers.
  sparql::ExecutionOptions options;
  options.max_values = std::size_t{1} << 20;
  try {
    sparql::execute(store(), sparql::parse_query(text, kPrefixes, "http://example.org/base/"), nullptr, options);
  } catch (const sparql::SyntaxError&) {
  } catch (const sparql::EvaluationError&) {
  }
  return 0;
}
