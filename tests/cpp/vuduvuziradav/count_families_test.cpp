// The families that judge objects by what other objects name (terminal
// counts, grounding phases, reverse references, class counts), and the text
// and curve families of the complex Equipment sets, each on a table of cases.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cimstructs/acdc_converter_dc_terminal_mod.hpp"
#include "cimstructs/boundary_point_mod.hpp"
#include "cimstructs/curve_data_mod.hpp"
#include "cimstructs/dc_terminal_mod.hpp"
#include "cimstructs/regulating_cond_eq_mod.hpp"
#include "cimstructs/synchronous_machine_mod.hpp"
#include "cimstructs/terminal_mod.hpp"
#include "vuduvuziradav/families.hpp"

using namespace vuduvuziradav;
using namespace cimstructs;
using cimdecoder::CimDataset;

namespace {

// Only the class name matters to the outcome; the remaining texts are placeholders copied into
// findings, and these tests do not look at them.
fam::Texts texts(const char* cls) { return {"r", cls, "p", "m", "sh:Violation", "n", "d"}; }

// The identifier is copied first because r is moved from in the same call that needs it. Setting
// an object also lists it under its class in type_index; ListingsCountEachTimeAndOtherRecordsNot
// relies on that when it adds a second listing by hand.
template <class R>
void put(CimDataset& d, R r) {
  std::string id = r.id;
  d.set(id, std::make_unique<Element<R>>(std::move(r)));
}

// A Terminal naming `equipment` as stored; optional phases and node.
void terminal(CimDataset& d, const std::string& id, const std::string& equipment, const char* phases = nullptr,
              bool node = false) {
  Terminal t;
  t.id = id;
  // An empty string leaves the reference unset, which is not the same as a reference to nothing.
  // The text is stored untouched, so tests can pass '#' forms.
  if (!equipment.empty()) t.conducting_equipment = UriRef{equipment};
  if (phases != nullptr) t.phases = UriRef{phases};
  // The node is not put in the dataset, since the rule on clamps asks whether a terminal has a
  // node reference and not whether it resolves.
  if (node) t.connectivity_node = UriRef{"_cn"};
  put(d, std::move(t));
}

void dc_terminal(CimDataset& d, const std::string& id, const std::string& equipment) {
  DCTerminal t;
  t.id = id;
  t.dc_conducting_equipment = UriRef{equipment};
  put(d, std::move(t));
}

void converter_terminal(CimDataset& d, const std::string& id, const std::string& equipment) {
  ACDCConverterDCTerminal t;
  t.id = id;
  t.dc_conducting_equipment = UriRef{equipment};
  put(d, std::move(t));
}

// Keeps the order and repeats of the findings, so comparing with this list checks both as well.
std::vector<std::string> ids(const fam::Violations& v) {
  std::vector<std::string> out;
  for (const auto& f : v) out.push_back(f.object_id);
  return out;
}

using Refs = std::vector<std::string>;

}  // namespace

// One counting class, references compared as stored.
TEST(TerminalCount, SingleCountingClassBounds) {
  // Each bound is tried at its edge: 2 terminals pass a maximum of 2 and 3 break it, and a minimum
  // of 1 is broken by none.
  struct Case {
    const char* what;
    Refs terminals;  // the conducting_equipment of each Terminal
    fam::CountBound bound;
    std::size_t n;
    bool reported;
  };
  // References are matched letter for letter in this form: two terminals naming "#_x" count as 0
  // for "_x" and so break a minimum of 2. A maximum is met by having no terminals at all, a
  // minimum or exact count is not.
  const Case cases[] = {
      {"three terminals break max 2", {"_x", "_x", "_x"}, fam::CountBound::Max, 2, true},
      {"two terminals pass max 2", {"_x", "_x"}, fam::CountBound::Max, 2, false},
      {"no terminal passes max 2", {}, fam::CountBound::Max, 2, false},
      {"one terminal breaks min 2", {"_x"}, fam::CountBound::Min, 2, true},
      {"no terminal breaks min 1", {}, fam::CountBound::Min, 1, true},
      {"two terminals pass min 2", {"_x", "_x"}, fam::CountBound::Min, 2, false},
      {"a '#' before the id is another key", {"#_x", "#_x"}, fam::CountBound::Min, 2, true},
      {"terminals of other equipment do not count", {"_y", "_y"}, fam::CountBound::Min, 1, true},
      {"exactly one passes exactly 1", {"_x"}, fam::CountBound::Exactly, 1, false},
      {"two break exactly 1", {"_x", "_x"}, fam::CountBound::Exactly, 1, true},
      {"none breaks exactly 1", {}, fam::CountBound::Exactly, 1, true},
  };
  for (const auto& c : cases) {
    CimDataset d;
    d.type_index["Disconnector"].push_back("_x");  // tested by identifier alone, no entry needed
    // The index gives every terminal its own identifier, so that "_x", "_x" makes two objects and
    // not one stored twice.
    for (std::size_t i = 0; i < c.terminals.size(); ++i) terminal(d, "_t" + std::to_string(i), c.terminals[i]);
    auto v = fam::terminal_count<Terminal>(d, texts("Disconnector"), &Terminal::conducting_equipment, c.bound, c.n);
    EXPECT_EQ(ids(v), c.reported ? Refs{"_x"} : Refs{}) << c.what;
    if (!v.empty()) {
      EXPECT_EQ(v[0].class_, "Disconnector") << c.what;
    }
  }
}

// Terminals are counted along the type_index listing. _t1 is listed twice and counts 2, while
// _missing and _dc add nothing. Checking a minimum of 2, which passes, and then of 3, which fails,
// pins the count at exactly 2.
TEST(TerminalCount, ListingsCountEachTimeAndOtherRecordsNot) {
  CimDataset d;
  terminal(d, "_t1", "_x");
  d.type_index["Terminal"].push_back("_t1");       // listed twice: counts twice
  d.type_index["Terminal"].push_back("_missing");  // no entry: skipped
  dc_terminal(d, "_dc", "_x");
  // The listing alone is not trusted for the kind of record: _dc names _x, but it is stored as a
  // DCTerminal and not as a Terminal.
  d.type_index["Terminal"].push_back("_dc");  // another record under "Terminal": skipped
  // _x has no entry of its own, and the repeated listing makes the second check expect it twice.
  d.type_index["Cut"] = {"_x", "_x"};
  auto v = fam::terminal_count<Terminal>(d, texts("Cut"), &Terminal::conducting_equipment, fam::CountBound::Min, 2);
  EXPECT_TRUE(v.empty());
  v = fam::terminal_count<Terminal>(d, texts("Cut"), &Terminal::conducting_equipment, fam::CountBound::Min, 3);
  EXPECT_EQ(ids(v), (Refs{"_x", "_x"}));  // an identifier listed twice is reported twice
}

// Two Terminals and two DCTerminals name the converter and still leave its count at 0, so it is
// reported. It passes once two ACDCConverterDCTerminals are added.
TEST(TerminalCount, ConvertersCountOnlyConverterTerminals) {
  CimDataset d;
  d.type_index["CsConverter"] = {"_c"};
  terminal(d, "_t1", "_c");
  terminal(d, "_t2", "_c");
  dc_terminal(d, "_d1", "_c");
  dc_terminal(d, "_d2", "_c");
  // Captures the dataset by reference, so the second call sees the terminals added after the
  // first.
  auto count = [&] {
    return fam::terminal_count<ACDCConverterDCTerminal>(d, texts("CsConverter"),
                                                        &ACDCConverterDCTerminal::dc_conducting_equipment,
                                                        fam::CountBound::Min, 2);
  };
  EXPECT_EQ(ids(count()), Refs{"_c"});
  converter_terminal(d, "_a1", "_c");
  converter_terminal(d, "_a2", "_c");
  EXPECT_TRUE(count().empty());
}

// Exactly n Terminals, or else exactly n DCTerminals; leading '#' removed.
TEST(TerminalCount, OrForm) {
  // The three lists fill three kinds of terminal. n applies to Terminals and DCTerminals
  // separately: one of each is not two.
  struct Case {
    const char* what;
    Refs terminals, dc_terminals, converter_terminals;
    std::size_t n;
    bool reported;
  };
  // Either kind reaching exactly n is enough, whatever the number of the other: with n = 1, two
  // Terminals are forgiven because there is one DCTerminal. Unlike the single-class form, every
  // leading '#' is stripped, so "##_x" and "#_x" both count for "_x".
  const Case cases[] = {
      {"one terminal and one DC terminal are not two", {"_x"}, {"_x"}, {}, 2, true},
      {"two terminals pass whatever DC terminals", {"_x", "_x"}, {"_x", "_x", "_x"}, {}, 2, false},
      {"two DC terminals pass", {}, {"_x", "_x"}, {}, 2, false},
      {"three terminals break", {"_x", "_x", "_x"}, {}, {}, 2, true},
      {"no terminal breaks", {}, {}, {}, 1, true},
      {"references with '#' count for the id", {"#_x"}, {}, {}, 1, false},
      {"several '#' too", {"##_x", "#_x"}, {}, {}, 2, false},
      {"one DC terminal passes n = 1", {"_x", "_x"}, {"#_x"}, {}, 1, false},
      {"converter terminals never count", {}, {}, {"_x"}, 1, true},
  };
  for (const auto& c : cases) {
    CimDataset d;
    d.type_index["Junction"].push_back("_x");
    // Runs on through all three loops, so that terminals of different kinds do not get the same
    // identifier.
    int i = 0;
    for (const auto& r : c.terminals) terminal(d, "_t" + std::to_string(i++), r);
    for (const auto& r : c.dc_terminals) dc_terminal(d, "_t" + std::to_string(i++), r);
    for (const auto& r : c.converter_terminals) converter_terminal(d, "_t" + std::to_string(i++), r);
    EXPECT_EQ(ids(fam::terminals_or(d, texts("Junction"), c.n)), c.reported ? Refs{"_x"} : Refs{}) << c.what;
  }
}

// Both conditions must hold: exactly one Terminal, and that one has a connectivity node.
TEST(TerminalCount, AndFormForClamps) {
  struct Case {
    const char* what;
    // One element per terminal, telling whether it has a node; an empty list means no terminal at
    // all.
    std::vector<bool> terminals_with_node;
    bool reported;
  };
  // Two terminals with nodes fail on the count alone, and one terminal without a node fails on the
  // node alone, so each condition is tested apart from the other.
  const Case cases[] = {
      {"one terminal with a node passes", {true}, false},
      {"one terminal without node", {false}, true},
      {"two terminals with nodes", {true, true}, true},
      {"one with and one without", {true, false}, true},
      {"no terminal", {}, true},
  };
  for (const auto& c : cases) {
    CimDataset d;
    d.type_index["Clamp"].push_back("_x");
    int i = 0;
    // The reference carries a '#', so the passing case also shows that this form strips it.
    for (bool node : c.terminals_with_node) terminal(d, "_t" + std::to_string(i++), "#_x", nullptr, node);
    EXPECT_EQ(ids(fam::terminals_and(d, texts("Clamp"))), c.reported ? Refs{"_x"} : Refs{}) << c.what;
  }
}

// A grounding device is reported when a Terminal that names it carries
// phases other than N; absent phases count as N.
TEST(GroundingPhase, PhasesOfTheTerminalsThatNameTheDevice) {
  struct Case {
    const char* what;
    // A null pointer leaves the phases unset, which is how the "absent" cases are made.
    std::vector<std::pair<std::string, const char*>> terminals;  // reference, phases
    bool reported;
  };
  // One offending terminal is enough, however many others are in N or have no phases. The code is
  // compared as a whole and with regard to case: ABCN contains N and is reported, and so is a
  // small n. With no terminal naming the device there is nothing to judge.
  const Case cases[] = {
      {"one terminal in N", {{"_x", "PhaseCode.N"}}, false},
      {"phases absent: assumed N", {{"_x", nullptr}}, false},
      {"no terminal names it", {{"_y", "PhaseCode.ABC"}}, false},
      {"one terminal in ABCN", {{"_x", "PhaseCode.ABCN"}}, true},
      {"mixed: N and ABC", {{"_x", "PhaseCode.N"}, {"_x", "PhaseCode.ABC"}}, true},
      {"mixed: absent and A", {{"_x", nullptr}, {"_x", "PhaseCode.A"}}, true},
      {"case matters", {{"_x", "PhaseCode.n"}}, true},
      {"'#' references name the id", {{"##_x", "PhaseCode.C"}}, true},
  };
  for (const auto& c : cases) {
    CimDataset d;
    d.type_index["PetersenCoil"].push_back("_x");
    int i = 0;
    for (const auto& [ref, phases] : c.terminals) terminal(d, "_t" + std::to_string(i++), ref, phases);
    EXPECT_EQ(ids(fam::grounding_phase(d, texts("PetersenCoil"))), c.reported ? Refs{"_x"} : Refs{}) << c.what;
  }
}

TEST(ReferencedBy, RegulatingControlsThatNoEquipmentUses) {
  CimDataset d;
  // The controls are listed without entries and out of order; the expected _b, _d, _e shows that
  // findings follow the listing and are not sorted.
  d.type_index["RegulatingControl"] = {"_b", "_a", "_c", "_d", "_e"};
  SynchronousMachine sm;
  sm.id = "_sm";
  sm.regulating_control = UriRef{"_a"};
  put(d, sm);
  RegulatingCondEq plain;  // an object decoded under the abstract class counts too
  plain.id = "_rce";
  plain.regulating_control = UriRef{"_c"};
  put(d, plain);
  // "#_d" is not the same key as "_d" here, so the control _d remains unused and is reported.
  SynchronousMachine hashed;  // stored with a '#': not the control's identifier
  hashed.id = "_sm2";
  hashed.regulating_control = UriRef{"#_d"};
  put(d, hashed);
  d.type_index["SynchronousMachine"].push_back("_gone");  // no entry: passed over
  // Both classes are searched with one member pointer: regulating_control is declared in
  // RegulatingCondEq, and the pointer serves SynchronousMachine too.
  auto v = fam::referenced_by<SynchronousMachine, RegulatingCondEq>(d, texts("RegulatingControl"),
                                                                    &RegulatingCondEq::regulating_control);
  EXPECT_EQ(ids(v), (Refs{"_b", "_d", "_e"}));
}

// The limit is 1, so two regions break it. Five regions still give one finding, because the excess
// belongs to the model; its object_id is therefore empty.
TEST(ClassCount, OneFindingForTheModel) {
  struct Case {
    int listed;
    bool reported;
  };
  for (const auto& c : {Case{0, false}, Case{1, false}, Case{2, true}, Case{5, true}}) {
    CimDataset d;
    for (int i = 0; i < c.listed; ++i) d.type_index["GeographicalRegion"].push_back("_g");  // repeats count
    auto v = fam::class_count(d, texts("GeographicalRegion"), 1);
    ASSERT_EQ(v.size(), c.reported ? 1u : 0u) << c.listed;
    if (c.reported) {
      EXPECT_EQ(v[0].object_id, "");
    }
  }
}

TEST(StringLength, CountsCharactersNotBytes) {
  const std::string two_byte = "\xc3\xa9";  // é
  std::string s64, s65, wide64;
  // The comma joins both appends into the loop body. wide64 ends up with 64 characters in 128
  // bytes, which a count of bytes would wrongly reject at a maximum of 64.
  for (int i = 0; i < 64; ++i) s64 += 'a', wide64 += two_byte;
  s65 = s64 + "b";
  struct Case {
    std::string text;
    fam::CountBound bound;
    std::size_t n;
    bool reported;
  };
  // An empty text is let through by the minimum of 2 although its length is 0, while "D" is
  // reported. A four-byte character adds just 1, taking 64 to 65. Blanks count, so " DE" has 3
  // characters and breaks a maximum of 2.
  const Case cases[] = {
      {s64, fam::CountBound::Max, 64, false},  {s65, fam::CountBound::Max, 64, true},
      {wide64, fam::CountBound::Max, 64, false}, {wide64 + "\xf0\x9f\x98\x80", fam::CountBound::Max, 64, true},
      {"", fam::CountBound::Min, 2, false},    {"D", fam::CountBound::Min, 2, true},
      {two_byte, fam::CountBound::Min, 2, true}, {two_byte + "E", fam::CountBound::Min, 2, false},
      {two_byte + "E", fam::CountBound::Max, 2, false}, {"DEU", fam::CountBound::Max, 2, true},
      {" DE", fam::CountBound::Max, 2, true},
  };
  for (const auto& c : cases) {
    CimDataset d;
    BoundaryPoint b;
    b.id = "_bp";
    b.to_end_name = c.text;
    put(d, b);
    auto v = fam::string_length<BoundaryPoint>(d, texts("BoundaryPoint"), &BoundaryPoint::to_end_name, c.bound, c.n);
    EXPECT_EQ(ids(v), c.reported ? Refs{"_bp"} : Refs{}) << c.text;
  }
}

TEST(CurveValues, PointsOfReactiveCapabilityCurvesNeedBothValues) {
  // An empty optional stands for a reference or value that the point does not have.
  struct Case {
    const char* what;
    std::optional<std::string> curve;  // reference of the point
    std::optional<double> y1, y2;
    bool reported;
  };
  const double nan = std::nan("");
  // Presence is what counts: NaN passes because it was given, while one missing value is enough
  // for a finding. Points are judged only if their curve resolves to a ReactiveCapabilityCurve,
  // with or without '#'; a point whose curve is of another class, not found or not named is left
  // alone.
  const Case cases[] = {
      {"both values", "_rcc", 1.0, 2.0, false},
      {"y2 missing", "_rcc", 1.0, std::nullopt, true},
      {"both missing", "#_rcc", std::nullopt, std::nullopt, true},
      {"NaN is a value", "_rcc", nan, nan, false},
      {"another curve class", "_other", std::nullopt, std::nullopt, false},
      {"unresolved curve", "_nowhere", std::nullopt, std::nullopt, false},
      {"no curve", std::nullopt, std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    CimDataset d;
    // Unlike the counting rules, this one needs real entries for the curves, since it has to find
    // the class behind the reference. They are decoded from a small document for that.
    auto r = CimDataset::decode_str(
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns:cim=\"http://iec.ch/TC57/CIM100#\">"
        "<cim:ReactiveCapabilityCurve rdf:ID=\"_rcc\"/><cim:GrossToNetActivePowerCurve rdf:ID=\"_other\"/></rdf:RDF>");
    // Stops the test before value() is taken from a failed decode.
    ASSERT_TRUE(r.ok());
    d = std::move(r).value();
    CurveData p;
    p.id = "_p";
    if (c.curve) p.curve = UriRef{*c.curve};
    p.y1value = c.y1;
    p.y2value = c.y2;
    put(d, p);
    auto v = fam::curve_values<CurveData>(d, texts("CurveData"), &CurveData::curve, "ReactiveCapabilityCurve",
                                          &CurveData::y1value, &CurveData::y2value);
    EXPECT_EQ(ids(v), c.reported ? Refs{"_p"} : Refs{}) << c.what;
  }
}
