// IRIs of the CIM store: identifiers, references, class and property
// namespaces, and the prefixes every query starts with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cimdecoder/dataset.hpp"
#include "sparql/query.hpp"

namespace cimsparql {

// How the values of one property become RDF terms.
enum class AttrKind : std::uint8_t { Literal, Enumeration, Reference };

// One row of the attribute table as the store reads it.
struct AttrRdf {
  std::string_view ns;        // namespace IRI of the property
  std::string_view datatype;  // literal datatype IRI, or the namespace of enumeration values; may be empty
  AttrKind kind;
};

namespace iri {

// Where identifiers that are neither absolute IRIs nor UUIDs are placed.
inline constexpr std::string_view kIdentifierBase = "http://velmarin.example/id/";

// The namespace of the "cim" prefix: fallback for classes and properties the
// tables do not list.
std::string_view cim_namespace();
// rdf:type, from the "rdf" prefix.
const std::string& rdf_type();

// Qualified property name -> its row; nullptr when the table has none.
const AttrRdf* attr_rdf(std::string_view qualified_name);
// Class name -> namespace IRI; none when the table has no row.
std::optional<std::string_view> type_namespace(std::string_view class_name);
// The CIM prefixes in table order, then "xsd".
const sparql::PrefixMap& sparql_prefixes();

// Whether t starts with a URI scheme followed by ':'.
bool has_scheme(std::string_view t);
// Whether t is 8-4-4-4-12 hexadecimal digits.
bool is_uuid(std::string_view t);

// The IRI of an identifier: absolute IRIs unchanged, UUIDs (one leading '_'
// dropped) as urn:uuid:, everything else under kIdentifierBase.
std::string mrid_to_iri(std::string_view id);
// The IRI of a reference that names no identifier of the dataset: a
// "Class.member" text of a listed class in that class's namespace, otherwise
// as an identifier.
std::string foreign_reference_iri(std::string_view v);
// The IRI of a reference: the subject IRI when v is an identifier of the
// dataset, otherwise foreign_reference_iri.
std::string reference_iri(std::string_view v, const cimdecoder::CimDataset& dataset);

}  // namespace iri
}  // namespace cimsparql
