// The FullModel header of a profile document: taken from the data when an
// object declares the profile, synthesized otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cimdecoder/dataset.hpp"

namespace cimconvert {

using Uuid = std::array<std::uint8_t, 16>;
// The entries of a dataset in byte order of their identifiers.
using SortedEntries = std::vector<const std::pair<const std::string, cimdecoder::CimEntry>*>;
SortedEntries sorted_entries(const cimdecoder::CimDataset& dataset);

// Namespace of the name-based identifiers of synthesized headers; fixed so
// that the same content always gets the same header identifier.
extern const Uuid kHeaderNamespace;

// Loads the crypto library's configuration, which it otherwise reads from a
// file at its first digest, the writer's or a query's: read now, in turn with
// the module's opens (cimdecoder::as_one_open).
void ready_digests();

// Name-based UUID, version 5 (SHA-1), RFC 4122 variant.
Uuid uuid_v5(const Uuid& ns, std::string_view name);
// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", lower case.
std::string format_uuid(const Uuid& u);

// "urn:uuid:" and the version 5 UUID of the short name followed by, for every
// identifier in byte order, one zero byte and the identifier.
std::string header_urn(std::string_view short_name, const cimdecoder::CimDataset& dataset);
std::string header_urn(std::string_view short_name, const SortedEntries& sorted);

// Appends the header element of a listed profile. Throws WriteError.
void write_header(std::string& out, const cimdecoder::CimDataset& dataset, std::string_view short_name,
                  std::string_view profile_iri, const SortedEntries& sorted);

}  // namespace cimconvert
