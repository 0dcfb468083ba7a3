/*
 * Holds the exact texts that tests compare with what the server sends, put together by plain
 * concatenation. Three functions wrap a body or a path in a status line and headers, while two
 * constants and helloWorldDocument supply bodies that can be passed on to jsonAnswer. Nothing here
 * parses, escapes or reformats, so each space, comma and line break in a literal counts in the
 * comparison. Functions and constants are inline so that several test sources can include the
 * header and still link.
 */
#pragma once

// Answers of the demonstration server that several tests check byte for byte.

#include <string>
#include <utility>

namespace Testing {

// The length is taken from the body itself and counts bytes, not characters: "{}" gives
// Content-Length: 2, and a UTF-8 letter of two bytes counts as two.
inline std::string jsonAnswer(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A file as the server sends it: no length, the end of the connection ends it.
inline std::string fileAnswer(const std::string& contentType, const std::string& body) {
    // The blank line after Content-Type ends the headers, so with an empty body the answer stops
    // right there.
    return "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\n\r\n" + body;
}

// `candidate` is the last path the server tried.
inline std::string notFound(const std::string& candidate) {
    // The path lands in the plain text body as given: "a/b.html" ends the answer with "The file
    // a/b.html could not be found." and no line break.
    return "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n\r\nThe file " + candidate +
           " could not be found.";
}

// The catalogue with Hello World and the JSON echo registered (807 bytes).
inline const std::string demonstrationCatalogue =
    "{\n\"NumberOfAlgorithms\":2,\n\"Algorithms\": [\n"
    "{\"Key\":\"halloWorldServlet\", \"Name\":\"Hello World!\", \"Parameter\":["
    "{\"Type\":\"bool\", \"Name\":\"aBool\", \"Display\":\"a checkbox\", "
    "\"DefaultValue\":\"true\", "
    "\"Index\":\"0\", \"RecalculateOnChange\":\"true\"}, "
    "{\"Type\":\"double\", \"Name\":\"aDouble\", \"Display\":\"some double value\", "
    "\"DefaultValue\":\"3.1415926\", \"Index\":\"0\", \"RecalculateOnChange\":\"true\"}, "
    "{\"Type\":\"time\", \"Name\":\"aTime\", \"Display\":\"some time\", \"DefaultValue\":\"3723\", "
    "\"Index\":\"0\", \"RecalculateOnChange\":\"true\"}, "
    "{\"Type\":\"int\", \"Name\":\"anInt\", \"Display\":\"some integer value\", "
    "\"DefaultValue\":\"42\", \"Index\":\"0\", \"RecalculateOnChange\":\"true\"}]}, "
    "{\"Key\":\"jsonservlet\", \"Name\":\"JSON Texteingabe\", \"Parameter\":["
    "{\"Type\":\"string\", \"Name\":\"input\", \"Display\":\"JSON String\", \"DefaultValue\":\"\", "
    "\"Index\":\"0\", \"RecalculateOnChange\":\"true\"}]}]}\n";

// The bounding box of the eight demonstration points (106 bytes).
inline const std::string demonstrationBoundingBox =
    "{\n\"Min\": { \"Latitude\":49.0069, \"Longitude\":8.40364}, \n"
    "\"Max\": { \"Latitude\":49.0154, \"Longitude\":8.42566}\n}\n";

// The "ResultSet" of a Hello World run from `source` to `target` (latitude
// and longitude as the answer writes them), with the parameter values as
// they stand in the answer's texts ("aTime" is always "7302").
inline std::string helloWorldDocument(const std::pair<std::string, std::string>& source,
                                      const std::pair<std::string, std::string>& target,
                                      const std::string& aBool = "true",
                                      const std::string& aDouble = "3.1415926",
                                      const std::string& anInt = "42") {
    // Coordinates stay strings from the caller to the answer, so no number formatting can round or
    // shorten them.
    const auto position = [](const std::string& indent,
                             const std::pair<std::string, std::string>& point) {
        return indent + "\"Lat\":" + point.first + ",\n" + indent + "\"Lon\":" + point.second +
               "\n";
    };
    // Path nodes sit one level of four spaces inside braces indented by 24, hence 28; the marker
    // positions sit inside "Pos" at 20, hence 24 below.
    const std::string p(28, ' ');
    const std::string n(24, ' ');
    // Source and target are each written twice, first as the nodes of the path and then as the
    // positions of the two markers. The "Function" list holds a line of 16 spaces, and the
    // document ends at its brace without a line break, unlike the catalogue. The parameter values
    // go between quotes, so even numbers appear as strings.
    return "{\n"
           "    \"ResultSet\":[\n"
           "        {\n"
           "            \"Info\":\"Hello World\",\n"
           "            \"Color\":\"009682\",\n"
           "            \"Pathes\":[\n"
           "                {\n"
           "                    \"Info\":\"A Path\",\n"
           "                    \"Color\":\"DF9B1B\",\n"
           "                    \"Nodes\":[\n"
           "                        {\n" +
           position(p, source) +
           "                        },\n"
           "                        {\n" +
           position(p, target) +
           "                        }\n"
           "                    ]\n"
           "                }\n"
           "            ],\n"
           "            \"Nodes\":[\n"
           "                {\n"
           "                    \"Info\":\"Source\",\n"
           "                    \"Color\":\"4664AA\",\n"
           "                    \"Pos\":{\n" +
           position(n, source) +
           "                    }\n"
           "                },\n"
           "                {\n"
           "                    \"Info\":\"Target\",\n"
           "                    \"Color\":\"A22223\",\n"
           "                    \"Pos\":{\n" +
           position(n, target) +
           "                    }\n"
           "                }\n"
           "            ],\n"
           "            \"Function\":[\n"
           "                \n"
           "            ],\n"
           "            \"Parameter\":{\n"
           "                \"aBool\":\"" +
           aBool +
           "\",\n"
           "                \"aDouble\":\"" +
           aDouble +
           "\",\n"
           "                \"aTime\":\"7302\",\n"
           "                \"anInt\":\"" +
           anInt +
           "\"\n"
           "            }\n"
           "        }\n"
           "    ]\n"
           "}";
}

} // namespace Testing
