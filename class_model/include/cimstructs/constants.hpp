// Namespace prefixes of the documents, in declaration order.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "cimstructs/profile_meta.hpp"

namespace cimstructs {

extern const std::span<const NamespaceRow> CIM_NAMESPACES;

// Prefix of a namespace IRI; none for an IRI outside the table.
std::optional<std::string_view> namespace_prefix(std::string_view iri);

}  // namespace cimstructs
