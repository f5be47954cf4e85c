// One validation finding: eight texts.
#pragma once

#include <string>

namespace vuduvuziradav {

struct Violation {
  std::string object_id;  // the object's identifier, or "global"
  std::string rule_id;
  std::string class_;
  std::string property;
  std::string message;
  std::string severity;  // "sh:Violation", "sh:Warning" or "sh:Info"
  std::string name;
  std::string description;  // may be empty
  bool operator==(const Violation&) const = default;
};

}  // namespace vuduvuziradav
