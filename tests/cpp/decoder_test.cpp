// Decoding RDF/XML text into a dataset: the rules of the event handling.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "cimdecoder/dataset.hpp"
#include "cimstructs/all_classes.hpp"

using namespace cimdecoder;
using namespace cimstructs;

namespace {

const char* kHead =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns:cim=\"http://iec.ch/TC57/CIM100#\">\n";

CimDataset decode(const std::string& body) {
  auto r = CimDataset::decode_str(std::string(kHead) + body + "\n</rdf:RDF>");
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return r.ok() ? std::move(r).value() : CimDataset{};
}

std::string decode_error(const std::string& text) {
  auto r = CimDataset::decode_str(text);
  return r.ok() ? "(no error)" : r.error();
}

const FieldValue* field(const CimDataset& d, const char* id, const char* name) {
  return d.entry(id).block.fields.find(name);
}

}  // namespace

TEST(Decoder, ObjectsAndIdentifiers) {
  auto d = decode(
      "<cim:Terminal rdf:ID=\"_T1\"/>\n"
      "<cim:Terminal rdf:about=\"#_T2\"></cim:Terminal>\n"
      "<cim:Terminal rdf:about=\"urn:uuid:5f3c\"/>\n"
      "<cim:Terminal rdf:about=\"a#b#c\"/>\n"
      "<cim:Terminal rdf:about=\"#\"/>\n"
      "<cim:Terminal><cim:IdentifiedObject.name>x</cim:IdentifiedObject.name></cim:Terminal>\n"
      "<rdf:Description rdf:about=\"#_D\"><cim:IdentifiedObject.name>x</cim:IdentifiedObject.name></rdf:Description>\n"
      "<eu:ACLineSegment rdf:ID=\"_L\"/>\n");
  EXPECT_EQ(d.size(), 5u);
  EXPECT_EQ(d.ids_of("Terminal"), (std::vector<std::string>{"_T1", "_T2", "urn:uuid:5f3c", "c"}));
  EXPECT_TRUE(d.entry("_T1").block.fields.empty());
  EXPECT_EQ(d.entry("_T1").block.class_name, "Terminal");
  EXPECT_EQ(d.entry("_L").element->type_name(), "ACLineSegment");
  EXPECT_THROW(d.entry("_D"), InvariantError);
}

TEST(Decoder, WhatIdentifiersAndReferencesName) {
  struct Case {
    std::string value;  // as the document writes it, in rdf:about and rdf:resource
    std::string id;
  };
  const std::vector<Case> cases = {
      // A same-document reference names all after its first "#" ...
      {"#a#b", "a#b"},
      {"#c#b", "c#b"},
      {"##lead", "#lead"},
      {"#trail#", "trail#"},
      {"#x##y", "x##y"},
      {"#http://example.org/x#y", "http://example.org/x#y"},
      // ... any other value what follows its last "#".
      {"http://iec.ch/TC57/CIM100#Kind.value", "Kind.value"},
      {"urn:uuid:5f3c0b1c-0000-4000-8000-000000000001", "urn:uuid:5f3c0b1c-0000-4000-8000-000000000001"},
      {"model.xml#a#b", "b"},
      {"_bare", "_bare"},
      {"#_plain", "_plain"},
      {"#x&amp;b", "x&b"},
      {"#x&#38;b", "x&b"},
      {"_a&amp;amp;b", "_a&amp;b"},
      {"#a&lt;b&gt;", "a<b>"},
      {"#q&quot;r&apos;s", "q\"r's"},
      {"#&#233;&#x20AC;", "\xC3\xA9\xE2\x82\xAC"},
      {"model.xml#a&amp;b", "a&b"},
      // Resolved first: an escaped "#" counts like any other.
      {"#a&#35;b", "a#b"},
      {"&#35;a#b", "a#b"},
      {"x&#35;a#b", "b"},
  };
  for (const auto& c : cases) {
    auto d = decode("<cim:Terminal rdf:about=\"" + c.value + "\"><cim:Terminal.ConductingEquipment rdf:resource=\"" +
                    c.value + "\"/></cim:Terminal>");
    ASSERT_EQ(d.size(), 1u) << c.value;
    EXPECT_EQ(d.entries.begin()->first, c.id) << c.value;
    EXPECT_EQ(d.ids_of("Terminal"), std::vector<std::string>{c.id}) << c.value;
    EXPECT_EQ(d.entry(c.id).block.id, c.id) << c.value;
    EXPECT_EQ(*field(d, c.id.c_str(), "Terminal.ConductingEquipment"), FieldValue(Resource{c.id})) << c.value;
  }
  // rdf:ID holds the bare name: all of it is the identifier.
  auto ids = decode(
      "<cim:Terminal rdf:ID=\"x&amp;b\"/><cim:Terminal rdf:ID='y&#38;b'/><cim:Terminal rdf:ID=\"a#b\"/>"
      "<cim:Terminal rdf:ID=\"#c\"/><cim:Terminal rdf:ID=\"d&#35;e\"/>");
  EXPECT_EQ(ids.ids_of("Terminal"), (std::vector<std::string>{"x&b", "y&b", "a#b", "#c", "d#e"}));
}

TEST(Decoder, PropertyValues) {
  auto d = decode(
      "<cim:ACLineSegment rdf:ID=\"_L\">\n"
      "  <cim:IdentifiedObject.name>  Line 1 </cim:IdentifiedObject.name>\n"
      "  <cim:IdentifiedObject.description>&lt;x&gt; &#65;&#x42;</cim:IdentifiedObject.description>\n"
      "  <cim:IdentifiedObject.shortName>   </cim:IdentifiedObject.shortName>\n"
      "  <cim:IdentifiedObject.mRID></cim:IdentifiedObject.mRID>\n"
      "  <cim:ACLineSegment.r>1</cim:ACLineSegment.r>\n"
      "  <cim:ACLineSegment.r>2</cim:ACLineSegment.r>\n"
      "  <cim:ConductingEquipment.BaseVoltage rdf:resource=\"#_BV1\"/>\n"
      "  <cim:ConductingEquipment.BaseVoltage rdf:resource=\"#_BV2\"/>\n"
      "  <cim:ACLineSegment.x>1</cim:ACLineSegment.x>\n"
      "  <cim:ACLineSegment.x rdf:resource=\"#_X\"/>\n"
      "  <cim:ACLineSegment.bch rdf:resource=\"#_B\">text ignored</cim:ACLineSegment.bch>\n"
      "  <cim:Conductor.length>one<x/>two</cim:Conductor.length>\n"
      "  <cim:ACLineSegment.gch><cim:Terminal rdf:ID=\"_y\"/></cim:ACLineSegment.gch>\n"
      "  stray text &bogus; between properties\n"
      "</cim:ACLineSegment>\n");
  const auto& b = d.entry("_L").block;
  EXPECT_EQ(*field(d, "_L", "IdentifiedObject.name"), FieldValue(Literal{"Line 1"}));
  EXPECT_EQ(*field(d, "_L", "IdentifiedObject.description"), FieldValue(Literal{"<x> AB"}));
  EXPECT_EQ(field(d, "_L", "IdentifiedObject.shortName"), nullptr);
  EXPECT_EQ(field(d, "_L", "IdentifiedObject.mRID"), nullptr);
  EXPECT_EQ(*field(d, "_L", "ACLineSegment.r"), FieldValue(LiteralList{{"1", "2"}}));
  EXPECT_EQ(*field(d, "_L", "ConductingEquipment.BaseVoltage"), FieldValue(ResourceList{{"_BV1", "_BV2"}}));
  EXPECT_EQ(*field(d, "_L", "ACLineSegment.x"), FieldValue(Resource{"_X"}));
  EXPECT_EQ(*field(d, "_L", "ACLineSegment.bch"), FieldValue(Resource{"_B"}));
  EXPECT_EQ(*field(d, "_L", "Conductor.length"), FieldValue(Literal{"one"}));
  EXPECT_EQ(field(d, "_L", "ACLineSegment.gch"), nullptr);
  EXPECT_EQ(b.repeated_fields, (NameSet{"ACLineSegment.r", "ConductingEquipment.BaseVoltage"}));
  EXPECT_FALSE(d.entries.count("_y"));
  auto* line = d.entry("_L").element->as<ACLineSegment>();
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->r, 2.0);
  EXPECT_FALSE(line->base_voltage.has_value());  // a single reference given twice
  EXPECT_EQ(line->name, "Line 1");
}

TEST(Decoder, WhiteSpaceBeforeACommentKeepsThePendingProperty) {
  auto d = decode(
      "<cim:ACLineSegment rdf:ID=\"_L\">\n"
      "  <cim:IdentifiedObject.name>\n  <!-- c -->Line 1</cim:IdentifiedObject.name>\n"
      "  <cim:IdentifiedObject.description><!-- note -->two</cim:IdentifiedObject.description>\n"
      "  <cim:IdentifiedObject.mRID><![CDATA[cdata]]>three</cim:IdentifiedObject.mRID>\n"
      "</cim:ACLineSegment>\n");
  EXPECT_EQ(*field(d, "_L", "IdentifiedObject.name"), FieldValue(Literal{"Line 1"}));
  EXPECT_EQ(*field(d, "_L", "IdentifiedObject.description"), FieldValue(Literal{"two"}));
  EXPECT_EQ(*field(d, "_L", "IdentifiedObject.mRID"), FieldValue(Literal{"three"}));
}

TEST(Decoder, IdentifierDescribedTwice) {
  auto d = decode(
      "<cim:Terminal rdf:ID=\"_X\"><cim:IdentifiedObject.name>a</cim:IdentifiedObject.name></cim:Terminal>\n"
      "<cim:Terminal rdf:ID=\"_X\"><cim:IdentifiedObject.name>b</cim:IdentifiedObject.name></cim:Terminal>\n"
      "<cim:Breaker rdf:ID=\"_Y\"/><cim:Disconnector rdf:ID=\"_Y\"/>\n");
  EXPECT_EQ(d.ids_of("Terminal"), (std::vector<std::string>{"_X", "_X"}));
  EXPECT_EQ(*field(d, "_X", "IdentifiedObject.name"), FieldValue(Literal{"b"}));
  EXPECT_EQ(d.entry("_Y").element->type_name(), "Disconnector");
  EXPECT_EQ(d.ids_of("Breaker").size(), 1u);
  // Removing an identifier decoded under two classes leaves no stale listing.
  ASSERT_TRUE(d.remove("_Y").has_value());
  EXPECT_TRUE(d.ids_of("Breaker").empty());
  EXPECT_TRUE(d.ids_of("Disconnector").empty());
  ASSERT_TRUE(d.remove("_X").has_value());
  EXPECT_TRUE(d.ids_of("Terminal").empty());
  EXPECT_TRUE(d.type_index.count("Terminal"));  // lists stay
}

TEST(Decoder, DocumentShapes) {
  // The root is never an object.
  auto root_only = CimDataset::decode_str("<cim:Terminal rdf:ID=\"_T\"><cim:IdentifiedObject.name>x</cim:IdentifiedObject.name></cim:Terminal>");
  ASSERT_TRUE(root_only.ok());
  EXPECT_EQ(root_only.value().size(), 0u);
  auto bom = CimDataset::decode_str("\xEF\xBB\xBF<rdf:RDF><cim:Terminal rdf:ID=\"_T\"/></rdf:RDF>");
  ASSERT_TRUE(bom.ok());
  EXPECT_EQ(bom.value().size(), 1u);
  auto empty = CimDataset::decode_str("");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value().size(), 0u);
}

TEST(Decoder, Errors) {
  struct Case { std::string text; std::string error; };
  const Case cases[] = {
      {"<a><b></a>", "ill-formed document: expected `</b>`, but `</a>` was found"},
      {"<a></a></b>", "ill-formed document: close tag `</b>` does not match any open tag"},
      {"<a><b", "syntax error: tag not closed: `>` not found before end of input"},
      {"<a><!-- x", "syntax error: comment not closed: `-->` not found before end of input"},
      {std::string(kHead) + "<cim:Terminal rdf:ID=\"_T\"><cim:IdentifiedObject.name>x",
       "syntax error: element `cim:IdentifiedObject.name` not closed: end of input reached"},
      {std::string(kHead) + "<cim:Terminal rdf:ID=\"_T\"><cim:IdentifiedObject.name>&bogus; x</cim:IdentifiedObject.name></cim:Terminal></rdf:RDF>",
       "at 1..6: unrecognized entity `bogus`"},
      {std::string(kHead) + "<cim:Terminal rdf:ID=\"_a&bogus;\"/></rdf:RDF>", "at 3..8: unrecognized entity `bogus`"},
      {std::string(kHead) + "<cim:Terminal rdf:about=\"#a & b\"/></rdf:RDF>",
       "Error while escaping character at range 3..6: Cannot find ';' after '&'"},
      {std::string(kHead) + "<cim:Terminal rdf:ID=\"_T\"><cim:Terminal.ConductingEquipment rdf:resource=\"#&#0;\"/>"
                            "</cim:Terminal></rdf:RDF>",
       "invalid character reference: 0x0 character is not permitted in XML"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_error(c.text), c.error) << c.text;
}

TEST(Decoder, InputCutShortIsAnError) {
  // A file cut short (an interrupted download or copy) must not pass for a
  // smaller model: every cut from the root's start tag to the end of its end
  // tag fails, and a cut between elements names the innermost open one.
  const std::string doc = std::string(kHead) +
                          "<cim:ACLineSegment rdf:ID=\"_L\">\n"
                          "  <cim:IdentifiedObject.name>Line &amp; 1</cim:IdentifiedObject.name>\n"
                          "  <!-- note --><cim:Equipment.EquipmentContainer rdf:resource=\"#_C\"/>\n"
                          "</cim:ACLineSegment>\n"
                          "<cim:Terminal rdf:ID=\"_T\"/>\n"
                          "</rdf:RDF>\n";
  const std::size_t root = doc.find("<rdf:RDF");
  const std::size_t root_end = doc.rfind("</rdf:RDF>") + std::string_view("</rdf:RDF>").size();
  for (std::size_t n = root + 1; n < root_end; ++n) {
    // In a buffer of exactly the prefix's size, so a read past it is caught.
    const std::vector<char> cut(doc.begin(), doc.begin() + static_cast<std::ptrdiff_t>(n));
    auto r = CimDataset::decode_str(std::string_view(cut.data(), cut.size()));
    EXPECT_FALSE(r.ok()) << "cut at " << n << ": " << doc.substr(0, n);
  }
  for (std::size_t n = root_end; n <= doc.size(); ++n) {
    auto r = CimDataset::decode_str(doc.substr(0, n));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value().size(), 2u);
  }

  struct Case { std::string after; std::string error; };
  auto element = [](const char* name) {
    return "syntax error: element `" + std::string(name) + "` not closed: end of input reached";
  };
  const Case cases[] = {
      {"CIM100#\">\n", element("rdf:RDF")},
      {"rdf:ID=\"_L\">\n", element("cim:ACLineSegment")},
      {"Line &amp;", element("cim:IdentifiedObject.name")},
      {"<!-- no", "syntax error: comment not closed: `-->` not found before end of input"},
      {"\"#_C\"/>\n", element("cim:ACLineSegment")},
      {"</cim:ACLineSegment>\n", element("rdf:RDF")},
      {"<cim:Terminal rdf:ID=\"_T\"", "syntax error: tag not closed: `>` not found before end of input"},
      {"</rdf:RDF", "syntax error: tag not closed: `>` not found before end of input"},
  };
  for (const auto& c : cases) {
    const std::size_t at = doc.find(c.after);
    ASSERT_NE(at, std::string::npos) << c.after;
    EXPECT_EQ(decode_error(doc.substr(0, at + c.after.size())), c.error) << c.after;
  }

  // No element at all is still an empty model, not a cut one.
  for (const char* text : {"\xEF\xBB\xBF", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- c -->\n  "}) {
    auto r = CimDataset::decode_str(text);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value().size(), 0u);
  }
}

TEST(Decoder, Files) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("decoder_files_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto write = [&](const char* name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  };
  std::string a = write("a.xml", std::string(kHead) +
                                    "<cim:Terminal rdf:ID=\"_T\"><cim:IdentifiedObject.name>a</cim:IdentifiedObject.name>"
                                    "<cim:Terminal.ConnectivityNode rdf:resource=\"#_n1\"/></cim:Terminal></rdf:RDF>");
  std::string b = write("b.xml", std::string(kHead) +
                                    "<cim:Breaker rdf:about=\"#_T\"><cim:ACDCTerminal.sequenceNumber>2</cim:ACDCTerminal.sequenceNumber>"
                                    "</cim:Breaker><cim:Breaker rdf:ID=\"_B\"/></rdf:RDF>");
  std::string bad = write("bad.xml", "\xFF\xFE");
  std::string missing = (dir / "missing.xml").string();

  auto both = CimDataset::decode_files({a, b});
  ASSERT_TRUE(both.ok());
  const auto& d = both.value();
  EXPECT_EQ(d.entry("_T").element->type_name(), "Terminal");  // the first file's class wins
  EXPECT_EQ(d.entry("_T").element->as<Terminal>()->sequence_number, 2);
  EXPECT_EQ(d.ids_of("Terminal"), std::vector<std::string>{"_T"});
  EXPECT_EQ(d.ids_of("Breaker"), std::vector<std::string>{"_B"});

  EXPECT_EQ(CimDataset::decode_file(missing).error(), "No such file or directory (os error 2)");
  EXPECT_EQ(CimDataset::decode_file(dir.string()).error(), "Is a directory (os error 21)");
  EXPECT_EQ(CimDataset::decode_file(bad).error(), "stream did not contain valid UTF-8");
  EXPECT_EQ(CimDataset::decode_files({a, missing}).error(), "No such file or directory (os error 2)");
  EXPECT_EQ(CimDataset::decode_files({}).value().size(), 0u);

  auto sep = CimDataset::decode_files_parallel_separate({a, b, a});
  ASSERT_TRUE(sep.ok());
  ASSERT_EQ(sep.value().size(), 3u);
  EXPECT_EQ(sep.value()[0].size(), 1u);
  EXPECT_EQ(sep.value()[1].size(), 2u);
  EXPECT_EQ(sep.value()[2].entry("_T").block, sep.value()[0].entry("_T").block);
  EXPECT_EQ(CimDataset::decode_files_parallel_separate({a, bad, missing}).error(), "stream did not contain valid UTF-8");
  EXPECT_EQ(CimDataset::decode_files_parallel_separate({missing}).error(), "No such file or directory (os error 2)");
  EXPECT_TRUE(CimDataset::decode_files_parallel_separate({}).value().empty());
  fs::remove_all(dir);
}

// Few descriptors free: a call of several files opens a first batch with
// what there is, and every later open waits for a file of the call to close.
// Only with none open is "too many open files" the call's error, as it is
// for the files read one by one. In a child process, whose descriptors the
// test fills up to the limit but `free`.
TEST(DecoderDeathTest, FilesNeedNoMoreDescriptorsThanReadOneByOne) {
  namespace fs = std::filesystem;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  fs::path dir = fs::temp_directory_path() / ("decoder_few_fds_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::vector<std::string> paths;
  for (int i = 0; i < 12; ++i) {
    paths.push_back((dir / ("m" + std::to_string(i) + ".xml")).string());
    std::ofstream(paths.back()) << kHead << "<cim:Terminal rdf:ID=\"_T" << i << "\"/></rdf:RDF>";
  }
  auto leave_free = [](int free) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = 64;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    std::vector<int> filler;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) filler.push_back(fd);
    for (int i = 0; i < free; ++i) ::close(filler[filler.size() - 1 - i]);
  };
  for (int free : {1, 3}) {
    EXPECT_EXIT(
        {
          leave_free(free);
          auto r = CimDataset::decode_files_parallel_separate(paths);
          bool all = r.ok() && r.value().size() == paths.size();
          for (std::size_t i = 0; all && i < paths.size(); ++i)
            all = r.value()[i].entries.count("_T" + std::to_string(i)) == 1;
          std::exit(all ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << free << " free";
  }
  EXPECT_EXIT(
      {
        leave_free(0);
        const bool same = CimDataset::decode_files(paths).error() == CimDataset::decode_file(paths[0]).error() &&
                          CimDataset::decode_file(paths[0]).error() == "Too many open files (os error 24)";
        std::exit(same ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  fs::remove_all(dir);
}

// A folder of its own with a good file and a FIFO (model.pipe) that no one
// writes yet; removed with its holder.
struct SlowFolder {
  std::filesystem::path dir;
  std::string good, fifo;
  explicit SlowFolder(const std::string& name)
      : dir(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()))),
        good((dir / "good.xml").string()),
        fifo((dir / "model.pipe").string()) {
    std::filesystem::create_directories(dir);
    std::ofstream(good) << kHead << "<cim:Terminal rdf:ID=\"_T\"/></rdf:RDF>";
    if (::mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  }
  ~SlowFolder() { std::filesystem::remove_all(dir); }
};

TEST(Decoder, AStopCheckEndsAWaitOnASlowFile) {
  SlowFolder folder("decoder_waits");
  const std::string& good = folder.good;
  const std::string& fifo = folder.fifo;
  const std::string missing = (folder.dir / "missing.xml").string();

  // A path that cannot be opened ends the list: the FIFO after it, which
  // has no writer, is never opened.
  EXPECT_EQ(CimDataset::decode_files({good, missing, fifo}).error(), "No such file or directory (os error 2)");
  EXPECT_EQ(CimDataset::decode_files_parallel_separate({missing, fifo}).error(),
            "No such file or directory (os error 2)");

  // No writer at all: the wait for one is asked about too, with no signal
  // needed to break into it.
  {
    int asked = 0;
    EXPECT_THROW((void)CimDataset::decode_file(fifo, [&] { return ++asked == 3; }), Interrupted);
    EXPECT_EQ(asked, 3);
  }

  // A writer that never writes: reads of the FIFO wait, on the calling thread
  // for one path, on a worker beside a larger file. The check is asked while
  // they wait and ends them.
  const int writer = ::open(fifo.c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  using Call = std::function<void(const CimDataset::StopCheck&)>;
  const std::vector<std::pair<const char*, Call>> calls = {
      {"decode_file", [&](const auto& stop) { (void)CimDataset::decode_file(fifo, stop); }},
      {"decode_files", [&](const auto& stop) { (void)CimDataset::decode_files({good, fifo}, stop); }},
      {"parallel", [&](const auto& stop) { (void)CimDataset::decode_files_parallel_separate({fifo, good}, stop); }},
  };
  for (const auto& [what, call] : calls) {
    int asked = 0;
    EXPECT_THROW(call([&] { return ++asked == 3; }), Interrupted) << what;
    EXPECT_EQ(asked, 3) << what;
  }
  ::close(writer);
}

// A stop check may end its thread: CPython does so (pthread_exit, an unwind
// no one may stop) to a thread that takes its lock back while the interpreter
// exits. The unwind passes through the decode, which still joins its workers
// and closes its files on the way.
TEST(Decoder, AThreadEndedInsideTheStopCheckUnwindsThroughTheDecode) {
  namespace fs = std::filesystem;
  SlowFolder folder("decoder_ended");
  const std::string& good = folder.good;
  const std::string& fifo = folder.fifo;
  const int writer = ::open(fifo.c_str(), O_RDWR);  // never writes: reads wait
  ASSERT_GE(writer, 0);
  auto count = [](const char* what) {
    return std::distance(fs::directory_iterator(what), fs::directory_iterator{});
  };
  auto counts = [&] { return std::make_pair(count("/proc/self/task"), count("/proc/self/fd")); };
  // A joined thread can stay listed for a moment: the counts must come back
  // within a bound, not at once.
  auto settled = [&](const auto& before) {
    for (int step = 0; step < 1000 && counts() != before; ++step)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return counts();
  };

  using Call = std::function<void(const CimDataset::StopCheck&)>;
  struct Job {
    Call call;
    int asked = 0;
    bool returned = false;
  };
  // The wait on the calling thread alone, beside a worker, and within the
  // call's own decode of a file while a worker waits on another.
  const std::vector<std::pair<const char*, Call>> calls = {
      {"decode_file", [&](const auto& stop) { (void)CimDataset::decode_file(fifo, stop); }},
      {"decode_files", [&](const auto& stop) { (void)CimDataset::decode_files({good, fifo}, stop); }},
      {"decode_files-both-wait", [&](const auto& stop) { (void)CimDataset::decode_files({fifo, fifo}, stop); }},
      {"parallel-both-wait",
       [&](const auto& stop) { (void)CimDataset::decode_files_parallel_separate({fifo, fifo}, stop); }},
  };
  for (const auto& [what, call] : calls) {
    const auto before = counts();
    Job job{call};
    pthread_t thread;
    ASSERT_EQ(::pthread_create(
                  &thread, nullptr,
                  [](void* arg) -> void* {
                    auto* job = static_cast<Job*>(arg);
                    job->call([job] {
                      if (++job->asked == 2) ::pthread_exit(nullptr);
                      return false;
                    });
                    job->returned = true;
                    return nullptr;
                  },
                  &job),
              0);
    ASSERT_EQ(::pthread_join(thread, nullptr), 0);
    EXPECT_EQ(job.asked, 2) << what;
    EXPECT_FALSE(job.returned) << what;
    EXPECT_EQ(settled(before), before) << what;
  }
  ::close(writer);
}
