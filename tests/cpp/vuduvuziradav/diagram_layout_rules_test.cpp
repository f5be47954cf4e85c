// The Diagram-layout rule: a diagram object never depicts another
// diagram-layout object.
#include "profile_rules_test_support.hpp"
#include "vuduvuziradav/sparql.hpp"

namespace {

using namespace profile_rules_test;
namespace sparql = vuduvuziradav::sparql;

// The shared helper calls a rule with nothing but a dataset, and this wrapper gives the rule that
// form.
Violations layout(const CimDataset& d) { return sparql::diagram_layout::validate(d); }

// The six forbidden classes are each tried as the target, followed by the cases that must stay
// silent: another class, a missing target and no target at all.
TEST(DiagramLayoutRules, DepictedObjectIsNoLayoutObject) {
  // The helper receives the rule id once for the whole table, so the cases list only object id and
  // message.
  const std::string rule = "dlu:DiagramObject.IdentifiedObject-DLvalueType";
  const std::string msg =
      " | The value type shall not be an instance of cim:Diagram, cim:DiagramObject, cim:VisibilityLayer, "
      "cim:DiagramStyle, "
      "cim:DiagramObjectStyle or cim:TextDiagramObject.";
  // The target is given as a bare id, and the '#' of the reference is added here.
  auto depicts = [](std::string_view cls, std::string_view id, std::string_view target) {
    return obj(cls, id, {{"DiagramObject.IdentifiedObject", "#" + std::string(target)}});
  };
  std::vector<Case> cases;
  for (std::string target :
       {"Diagram", "DiagramObject", "DiagramStyle", "DiagramObjectStyle", "TextDiagramObject", "VisibilityLayer"})
    cases.push_back({"layout object", depicts("DiagramObject", "do", "x") + obj(target, "x"), {"do" + msg}});
  cases.push_back({"a line", depicts("DiagramObject", "do", "x") + obj("ACLineSegment", "x"), {}});
  cases.push_back({"target not in the model", depicts("DiagramObject", "do", "x"), {}});
  cases.push_back({"nothing depicted", obj("DiagramObject", "do"), {}});
  // The text object is written first, yet the finding for the diagram object is expected first.
  cases.push_back(
      {"text objects after diagram objects",
       depicts("TextDiagramObject", "text", "d") + depicts("DiagramObject", "do", "d") + obj("Diagram", "d"),
       {"do" + msg, "text" + msg}});
  check_cases(layout, rule, cases);
  // The table covers id and message, and this covers the remaining texts. The class reported is
  // the object's own, TextDiagramObject.
  expect_texts(layout(decode(depicts("TextDiagramObject", "text", "d") + obj("Diagram", "d"))),
               {rule, "TextDiagramObject", "DiagramObject.IdentifiedObject", "sh:Violation",
                "C:301:DL:DiagramObject.IdentifiedObject:internalValueType"});
}

TEST(DiagramLayoutDriver, RunsOnEachDiagramFile) {
  const File dl{{kDL},
                obj("DiagramObject", "do", {{"DiagramObject.IdentifiedObject", "#vl"}}) + obj("VisibilityLayer", "vl")};
  // The rule must run once in either mode: a count of 0 would mean it was skipped, and 2 that it
  // ran twice.
  for (bool solved : {true, false})
    EXPECT_EQ(count(run_files({dl}, solved), "dlu:DiagramObject.IdentifiedObject-DLvalueType"), 1u);
}

}  // namespace
