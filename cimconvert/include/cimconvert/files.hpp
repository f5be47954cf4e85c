// Profile documents written to files named after the profiles.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cimconvert/writer.hpp"

namespace cimconvert {

// Why an entry cannot name a file in the directory (empty, "." or "..", a
// path separator or a NUL character), naming the entry; none when every
// entry is a plain file name.
std::optional<std::string> refused_profile_name(const std::vector<std::string>& profiles);

// Creates dir with its missing parents, then writes "<entry>.xml" for every
// entry in order. The first failure stops the run with the writer's or the
// operating system's error text; files written before it stay.
cimdecoder::Result<std::monostate> write_profile_files(const cimdecoder::CimDataset& dataset, const std::string& dir,
                                                       const std::vector<std::string>& profiles);

// mkdir -p with the process's default permissions; an existing directory is
// fine. Returns the operating system's error text on failure.
std::optional<std::string> create_directories(const std::string& dir);

// Creates or truncates path and writes all of text; fails on any short write
// or close error.
std::optional<std::string> write_text_file(const std::string& path, std::string_view text);

}  // namespace cimconvert
