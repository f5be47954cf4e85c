// The dataset as the RDF/XML document of one CGMES profile.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "cimdecoder/dataset.hpp"
#include "cimdecoder/result.hpp"

namespace cimconvert {

// A value of the dataset cannot be written; what() names the object and the
// property.
class WriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The complete document for a profile short name ("EQ", "SSH", ...). A name
// that is no profile gives a document without header and objects. Fails when
// a written text holds a character XML 1.0 cannot carry.
cimdecoder::Result<std::string> dataset_to_xml_for_profile(const cimdecoder::CimDataset& dataset,
                                                           std::string_view profile);

// The attribute value text of a reference (without quotes): the enumeration
// namespace, the base, or a class namespace before the text, or the text alone
// when it is an absolute IRI; "#" before a text holding "#", which a reader
// names in full only after a leading "#". Throws UnwritableText.
std::string reference_form(std::string_view text, std::string_view name, std::string_view class_name,
                           std::string_view base, const cimdecoder::CimDataset& dataset);

// Appends the lines of one property: "\n    <p:name>...</p:name>" per literal,
// "\n    <p:name rdf:resource=\"...\"/>" per reference; nothing for an empty
// list. base goes before identifiers of the dataset ("#" inside objects).
// Throws UnwritableText.
void write_field(std::string& out, std::string_view name, const cimstructs::FieldValue& value,
                 std::string_view class_name, std::string_view base, const cimdecoder::CimDataset& dataset);

// Appends the elements that carry the properties a profile owns alone for an
// object whose class the profile does not exchange. Throws WriteError.
void write_carried_fields(std::string& out, const std::string& id, const cimdecoder::RdfBlock& block,
                          std::string_view profile, const cimdecoder::CimDataset& dataset);

}  // namespace cimconvert
