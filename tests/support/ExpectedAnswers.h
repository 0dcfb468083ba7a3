#pragma once

// Answers of the demonstration server that several tests check byte for byte.

#include <string>

namespace Testing {

inline std::string jsonAnswer(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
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

} // namespace Testing
