/*
 * Checks the JSON listings of registered algorithms, one with keys and names only and one that
 * adds parameters, notes and a demonstration mark. Each test fills a catalogue, runs it through
 * the shared servlet helper and mostly compares the complete response text, so spacing, separators
 * and member order are pinned as well. Entries come out sorted by key whatever the order of
 * registration. One test parses the answer instead, to show that special characters survive the
 * round trip.
 */
#include "Algorithms/HelloWorld.h"
#include "ServletTesting.h"
#include "Servlets/AlgorithmsAndParameterInformationServlet.h"
#include "Servlets/AlgorithmsInformationServlet.h"
#include "Servlets/JSONServlet.h"

#include <nlohmann/json.hpp>

using Testing::demonstrationCatalogue;
using Testing::jsonAnswer;
using Testing::runServlet;

namespace {

// The plain catalogue has no way to register from outside; a test entry
// point fills its names.
class PlainCatalogue : public Orvane::AlgorithmsInformationServlet {
public:
    PlainCatalogue() : AlgorithmsInformationServlet("plain") {}
    void add(const std::string& key, const std::string& name) { algorithmNames[key] = name; }
};

} // namespace

TEST(CatalogueServlet, EmptyCatalogue) {
    AlgorithmsAndParameterInformationServlet catalogue("algorithms_information");
    const std::string document = "{\n\"NumberOfAlgorithms\":0,\n\"Algorithms\": [\n]}\n";
    // The console line below reports this number: it counts the bytes of the document, without the
    // HTTP head.
    ASSERT_EQ(document.size(), 45u);
    const auto answer = runServlet(catalogue, nullptr);
    EXPECT_EQ(answer.response, jsonAnswer(document));
    EXPECT_EQ(answer.console, "Dumping information about algorithms... done (45 bytes)\n");
}

TEST(CatalogueServlet, DemonstrationCatalogueWhateverTheQuery) {
    AlgorithmsAndParameterInformationServlet catalogue("algorithms_information");
    JSONServlet json("jsonservlet");
    HelloWorld helloWorld;
    // Registered in the opposite of byte order: the listing is by key.
    catalogue.registerAlgorithm("jsonservlet", "JSON Texteingabe", json.parameters);
    catalogue.registerAlgorithm("halloWorldServlet", "Hello World!", helloWorld.parameters);
    ASSERT_EQ(demonstrationCatalogue.size(), 807u);
    // No query, an empty one and one that uses a member name of the document itself all yield the
    // same listing.
    for (const char* query :
         {static_cast<const char*>(nullptr), "", "Key=x&NumberOfAlgorithms=5"}) {
        const auto answer = runServlet(catalogue, query);
        EXPECT_EQ(answer.response, jsonAnswer(demonstrationCatalogue));
        EXPECT_EQ(answer.console, "Dumping information about algorithms... done (807 bytes)\n");
    }
}

TEST(CatalogueServlet, KeyRegisteredAgainIsListedOnceWithTheLaterEntry) {
    AlgorithmsAndParameterInformationServlet catalogue("c");
    std::map<std::string, Parameter> first{{"a", Parameter("int", "a")}};
    const std::map<std::string, Parameter> empty;
    // The second registration replaces name and parameters together. Its empty map must leave
    // "Parameter":[], with nothing of the int parameter from the first.
    catalogue.registerAlgorithm("k", "First", first);
    catalogue.registerAlgorithm("k", "Second", empty);
    EXPECT_EQ(runServlet(catalogue, nullptr).response,
              jsonAnswer("{\n\"NumberOfAlgorithms\":1,\n\"Algorithms\": [\n"
                         "{\"Key\":\"k\", \"Name\":\"Second\", \"Parameter\":[]}]}\n"));
}

TEST(CatalogueServlet, PlainCatalogueListsKeysAndNamesOnly) {
    PlainCatalogue catalogue;
    catalogue.add("jsonservlet", "JSON Texteingabe");
    catalogue.add("halloWorldServlet", "Hello World!");
    // Entries are joined by a comma and a space, with nothing after the last one, and they carry
    // no "Parameter" member at all, not even an empty one.
    const std::string document = "{\n\"NumberOfAlgorithms\":2,\n\"Algorithms\": [\n"
                                 "{\"Key\":\"halloWorldServlet\", \"Name\":\"Hello World!\"}, "
                                 "{\"Key\":\"jsonservlet\", \"Name\":\"JSON Texteingabe\"}]}\n";
    ASSERT_EQ(document.size(), 145u);
    EXPECT_EQ(runServlet(catalogue, nullptr).response, jsonAnswer(document));
}

TEST(CatalogueServlet, RegisteredTextsCannotBreakTheDocument) {
    AlgorithmsAndParameterInformationServlet catalogue("c");
    // Quotes, a backslash and a line break are spread over the key, the name, the display text and
    // the default value. Written raw, a quote would end its string early and a line break is not
    // allowed inside a JSON string.
    std::map<std::string, Parameter> table{
        {"q\"", Parameter("string", "q\"", "say \"hi\"\\", "a\nb", true, "", "", "", 0)}};
    catalogue.registerAlgorithm("key\"", "Name with \"quotes\" and \\", table);
    const std::string response = runServlet(catalogue, nullptr).response;
    // The body starts 4 characters after the start of the blank line that ends the head. The
    // parser throws on malformed JSON, so a single unescaped character already fails the test
    // here.
    const auto document = nlohmann::json::parse(response.substr(response.find("\r\n\r\n") + 4));
    EXPECT_EQ(document["Algorithms"][0]["Key"], "key\"");
    EXPECT_EQ(document["Algorithms"][0]["Name"], "Name with \"quotes\" and \\");
    EXPECT_EQ(document["Algorithms"][0]["Parameter"][0]["Display"], "say \"hi\"\\");
    EXPECT_EQ(document["Algorithms"][0]["Parameter"][0]["DefaultValue"], "a\nb");
}

TEST(CatalogueServlet, NotesAndTheDemonstrationMarkFollowTheParametersOfTheirEntryOnly) {
    AlgorithmsAndParameterInformationServlet catalogue("c");
    const std::map<std::string, Parameter> empty;
    catalogue.registerAlgorithm("a", "A", empty);
    // This entry gets neither note nor mark; it shows that those of its neighbours do not spill
    // over.
    catalogue.registerAlgorithm("b", "B", empty);
    catalogue.registerAlgorithm("demo", "Demo", empty);
    // The second and third arguments become the "When" object of the note, a parameter name with
    // the value it applies to. Notes of one key are listed in the order they were added.
    catalogue.addNote("a", "travelTime", "true", "weak \"here\"");
    catalogue.addNote("a", "x", "1", "and here");
    catalogue.markDemonstration("demo");
    // Set before the entry is registered again: kept, as the key is.
    catalogue.registerAlgorithm("a", "A", empty);
    // Entries without notes or mark leave those members out instead of writing them empty or
    // false.
    EXPECT_EQ(runServlet(catalogue, nullptr).response,
              jsonAnswer("{\n\"NumberOfAlgorithms\":3,\n\"Algorithms\": [\n"
                         "{\"Key\":\"a\", \"Name\":\"A\", \"Parameter\":[], \"Notes\":["
                         "{\"When\":{\"travelTime\":\"true\"}, \"Text\":\"weak \\\"here\\\"\"}, "
                         "{\"When\":{\"x\":\"1\"}, \"Text\":\"and here\"}]}, "
                         "{\"Key\":\"b\", \"Name\":\"B\", \"Parameter\":[]}, "
                         "{\"Key\":\"demo\", \"Name\":\"Demo\", \"Parameter\":[], "
                         "\"Demonstration\":true}]}\n"));
}
