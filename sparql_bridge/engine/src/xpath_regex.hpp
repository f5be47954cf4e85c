// Regular expressions of REGEX and REPLACE: the XPath syntax, checked and
// translated for RE2, whose matcher runs in linear time and constant stack
// whatever the pattern and the text.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace sparql::detail {

class XPathRegex {
 public:
  // The compiled pattern, or nullptr when the pattern or the flags are not
  // valid (an error value for the caller). `why` receives the reason.
  static std::shared_ptr<const XPathRegex> compile(std::string_view pattern, std::string_view flags,
                                                   std::string* why = nullptr);
  ~XPathRegex();

  bool search(std::string_view text) const;
  bool matches_empty() const;
  // fn:replace: nullopt for an invalid replacement text.
  std::optional<std::string> replace(std::string_view text, std::string_view replacement) const;

  // The RE2 form of an XPath pattern, or nullopt with the reason; exposed for tests.
  static std::optional<std::string> translate(std::string_view pattern, std::string_view flags, std::string* why);

 private:
  std::unique_ptr<re2::RE2> re_;
};

}  // namespace sparql::detail
