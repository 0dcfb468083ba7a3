/*
 * Tells a client which road segment lies nearest a point, or which segments a list of arc ids
 * belongs to, as JSON. A request first passes the map file check, then its variables decide
 * between the two answers; whatever cannot be answered ends in one refusal with a status and a
 * message. Both answers end in the same two steps: the pair of nodes is turned into a segment with
 * all its arcs, and the segment into text. The servlet changes none of its members while
 * answering, and it only reads the graph and the tree.
 */
#include "Servlets/RoadSegmentServlet.h"

#include "Algorithms/StrictNumber.h"
#include "Server/JSONErrorResponse.h"
#include "Server/Response.h"
#include "Utilities/String.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>

namespace {

// Length of one degree of latitude on a sphere of radius 6371 km: about 111,195 m.
constexpr double metresPerDegree = 6371000.0 * M_PI / 180.0;

// The distance from `p` to the segment from `a` to `b`, in a plane that is
// true to scale around `p` (segments are metres to a few kilometres long).
double distanceToSegmentInM(const Geometry::Point& p, const Geometry::Point& a,
                            const Geometry::Point& b) {
    // A degree of longitude shrinks with the cosine of the latitude: at 60 degrees it counts half
    // a degree of latitude.
    const double lonScale = std::cos(p.latitude * M_PI / 180.0);
    // The remainder takes the short way round at the 180th meridian: from 179.9 to -179.9 the
    // plain difference is -359.8, the result 0.2.
    const auto east = [&](double longitude) {
        return std::remainder(longitude - p.longitude, 360.0) * lonScale;
    };
    const double ax = east(a.longitude), ay = a.latitude - p.latitude;
    const double bx = east(b.longitude), by = b.latitude - p.latitude;
    const double dx = bx - ax, dy = by - ay;
    const double lengthSquared = dx * dx + dy * dy;
    // Where the perpendicular from `p`, the origin here, meets the line: 0 is `a`, 1 is `b`, and
    // the clamp keeps it between them. With a = (-1, 1) and b = (3, 1), t is 4 / 16 = 0.25, the
    // foot (0, 1), the distance one degree. Two ends at the same place would divide by zero, so t
    // is 0 and the distance is that to `a`.
    const double t =
        lengthSquared == 0.0 ? 0.0 : std::clamp(-(ax * dx + ay * dy) / lengthSquared, 0.0, 1.0);
    return std::hypot(ax + t * dx, ay + t * dy) * metresPerDegree;
}

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The message may quote the request, so it is escaped for the log, while the client gets it as it
// is. The caller has to return afterwards, or a second response would follow on the connection.
void refuse(Orvane::mg_connection* connection, int status, const std::string& message) {
    std::cout << "   Refused: " << String::printable(message) << std::endl;
    Orvane::JSONErrorResponse(status, message).Write(connection);
}

// A query variable's decoded value; none when it is absent.
std::optional<std::string> variable(const Orvane::mg_request_info* info, const char* name) {
    const char* query = info->query_string != nullptr ? info->query_string : "";
    // As long as the query, so that no value is too long to be seen.
    std::vector<char> buffer(std::strlen(query) + 1);
    const int length =
        Mongoose::mg_get_var(query, buffer.size() - 1, name, buffer.data(), buffer.size());
    // Only a negative length means absent; a variable with an empty value counts as given.
    if (length < 0)
        return std::nullopt;
    // All of it: an encoded NUL byte is part of the value, not its end.
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

// Returns an empty text once `value` holds a number within the limit either way, otherwise the
// message to refuse the request with.
std::string readCoordinate(const char* name, const std::string& text, double limit,
                           const char* what, double& value) {
    StrictNumber::Reading reading = StrictNumber::readDecimal(text, value);
    // Written as a negation so that a NaN, which fails every comparison, is out of range too.
    if (reading == StrictNumber::Reading::Number && !(std::abs(value) <= limit))
        reading = StrictNumber::Reading::OutOfRange;
    if (reading == StrictNumber::Reading::Number)
        return "";
    const std::string range = StrictNumber::shortest(limit);
    return StrictNumber::refusal(
        name, text, reading, std::string("a decimal ") + what + " from -" + range + " to " + range);
}

} // namespace

// Keeps only the addresses of the graph, the tree and the watch, so all three must outlive the
// servlet. A null `mapFile` turns the check for changes off.
RoadSegmentServlet::RoadSegmentServlet(const Graph::RoadGraph& graph, const Tree& tree,
                                       double maxDistanceInM, const Orvane::MapFileWatch* mapFile)
    : Servlet("roadSegment"), graph(&graph), tree(&tree), maxDistanceInM(maxDistanceInM),
      mapFile(mapFile) {}

void RoadSegmentServlet::Process(Orvane::mg_connection* connection,
                                 const Orvane::mg_request_info* info) {
    // Comes before any use of the graph or the tree, so that no answer is drawn from them once a
    // change is reported.
    if (mapFile != nullptr) {
        if (const std::string change = mapFile->change(); !change.empty()) {
            refuse(connection, 503, change);
            return;
        }
    }
    const std::optional<std::string> arcs = variable(info, "arcs");
    const std::optional<std::string> latitude = variable(info, "lat");
    const std::optional<std::string> longitude = variable(info, "lng");
    if (arcs && !latitude && !longitude) {
        answerArcs(connection, *arcs);
        return;
    }
    // Catches arcs together with either coordinate, and a request that gives none of the three.
    if (arcs || (!latitude && !longitude)) {
        refuse(connection, 400,
               "Give lat and lng (the road segment nearest that point) or arcs (the segments "
               "of these arc ids), not both.");
        return;
    }
    // Here arcs is absent and at least one coordinate is given, so the message only has to tell
    // which one.
    if (!latitude || !longitude) {
        refuse(connection, 400,
               std::string(latitude ? "lat is given without lng" : "lng is given without lat") +
                   "; a position takes both.");
        return;
    }
    Geometry::Point point;
    std::string refusal = readCoordinate("lat", *latitude, 90.0, "latitude", point.latitude);
    // The longitude is read only when the latitude is good, so the refusal names the first wrong
    // value.
    if (refusal.empty())
        refusal = readCoordinate("lng", *longitude, 180.0, "longitude", point.longitude);
    if (!refusal.empty()) {
        refuse(connection, 400, refusal);
        return;
    }
    answerNearest(connection, point);
}

// Looks only at the segments that meet the node nearest the point, not at roads between other
// nodes.
void RoadSegmentServlet::answerNearest(Orvane::mg_connection* connection,
                                       const Geometry::Point& point) const {
    const std::uint32_t node = tree->nearest(point).node;
    // The arcs that leave the node and those that enter it: a one-way
    // street towards the node is a road there too.
    std::optional<std::uint32_t> best;
    double bestDistance = 0.0;
    const auto consider = [&](std::uint32_t neighbour) {
        const double distance =
            distanceToSegmentInM(point, graph->position(node), graph->position(neighbour));
        // A two-way street comes up twice, once from each loop, with the same distance; the strict
        // comparison keeps the first.
        if (!best || distance < bestDistance) {
            best = neighbour;
            bestDistance = distance;
        }
    };
    for (std::uint32_t arc = graph->firstOut(node); arc < graph->endOut(node); ++arc)
        consider(graph->head(arc));
    for (std::uint32_t arc = graph->firstIn(node); arc < graph->endIn(node); ++arc)
        consider(graph->tail(arc));
    const std::string where = fixed(point.latitude, 6) + ", " + fixed(point.longitude, 6);
    // Still unset only when no arc leaves or enters the node.
    if (!best) {
        refuse(connection, 404,
               "The node nearest " + where + " (latitude, longitude) is on no road.");
        return;
    }
    if (!(bestDistance <= maxDistanceInM)) {
        refuse(connection, 404,
               "No road segment within " + fixed(maxDistanceInM, 1) + " m of " + where +
                   " (latitude, longitude).");
        return;
    }
    // The order of the two nodes does not matter: segmentBetween sets the direction from the
    // lowest arc id.
    const Segment segment = segmentBetween(node, *best);
    Orvane::ResponseJSON(segmentJSON(segment)).Write(connection);
}

// One bad id refuses the whole request, since the document is put together only after the full
// list has been read.
void RoadSegmentServlet::answerArcs(Orvane::mg_connection* connection,
                                    const std::string& list) const {
    std::vector<Segment> segments;
    // The count is unsigned, so without the case of no arcs, 0 - 1 would wrap to a huge upper
    // bound.
    const std::string form = graph->numArcs() == 0
                                 ? std::string("an arc id (this network has no arcs)")
                                 : "an arc id from 0 to " + std::to_string(graph->numArcs() - 1);
    std::size_t start = 0;
    // `start` may equal the size, so "3," yields "3" and then an empty item, which is read like
    // any other. An empty list skips the loop and gives an empty array.
    while (!list.empty() && start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string item = list.substr(start, end - start);
        start = end + 1;
        // Read in 64 bits and checked against the number of arcs first, so that narrowing to 32
        // bits cannot turn a huge id into a valid one.
        std::int64_t arc = 0;
        StrictNumber::Reading reading = StrictNumber::readInteger(item, arc);
        if (reading == StrictNumber::Reading::Number &&
            (arc < 0 || arc >= static_cast<std::int64_t>(graph->numArcs())))
            reading = StrictNumber::Reading::OutOfRange;
        if (reading != StrictNumber::Reading::Number) {
            refuse(connection, 400, StrictNumber::refusal("arcs", item, reading, form));
            return;
        }
        const auto id = static_cast<std::uint32_t>(arc);
        // An arc already in a found segment adds nothing: if 4 and 9 join the same two nodes,
        // "4,9" gives one segment that lists both.
        const bool listed = std::any_of(segments.begin(), segments.end(), [&](const Segment& s) {
            return std::find(s.arcs.begin(), s.arcs.end(), id) != s.arcs.end();
        });
        if (!listed)
            segments.push_back(segmentBetween(tailOf(id), graph->head(id)));
    }
    std::string document = "{\"Segments\":[";
    for (std::size_t i = 0; i < segments.size(); ++i)
        document += (i > 0 ? "," : "") + segmentJSON(segments[i]);
    document += "]}";
    Orvane::ResponseJSON(std::move(document)).Write(connection);
}

RoadSegmentServlet::Segment RoadSegmentServlet::segmentBetween(std::uint32_t a,
                                                               std::uint32_t b) const {
    Segment segment;
    for (const auto& [tail, head] : {std::pair(a, b), std::pair(b, a)}) {
        for (std::uint32_t arc = graph->firstOut(tail); arc < graph->endOut(tail); ++arc) {
            if (graph->head(arc) == head)
                segment.arcs.push_back(arc);
        }
    }
    // Puts both directions in one order, so the segment comes out the same from either end: with
    // arc 20 from node 7 to 3 and arc 8 back, the arcs are 8, 20, From is node 3 and To node 7.
    // `front` needs at least one arc.
    std::sort(segment.arcs.begin(), segment.arcs.end());
    segment.from = tailOf(segment.arcs.front());
    segment.to = graph->head(segment.arcs.front());
    return segment;
}

std::uint32_t RoadSegmentServlet::tailOf(std::uint32_t arc) const {
    // The node whose range of arcs holds it: the last node whose first arc
    // is at most `arc` (nodes without arcs share their first arc with the
    // next node).
    const auto& firstOut = graph->arrays().firstOut;
    // With first arcs 0, 2, 2, 5 and arc 2, the first greater entry is at index 3, so the tail is
    // node 2; node 1, which has no arcs, is passed over.
    const std::uint32_t* after = std::upper_bound(firstOut.begin(), firstOut.end(), arc);
    return static_cast<std::uint32_t>(after - firstOut.begin()) - 1;
}

std::string RoadSegmentServlet::segmentJSON(const Segment& segment) const {
    const auto position = [&](std::uint32_t node) {
        const Geometry::Point& p = graph->position(node);
        return "[" + StrictNumber::shortest(p.latitude) + "," +
               StrictNumber::shortest(p.longitude) + "]";
    };
    std::string text = "{\"Arcs\":[";
    for (std::size_t i = 0; i < segment.arcs.size(); ++i)
        text += (i > 0 ? "," : "") + std::to_string(segment.arcs[i]);
    return text + "],\"From\":" + position(segment.from) + ",\"To\":" + position(segment.to) + "}";
}
