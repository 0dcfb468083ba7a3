/*
 * Turns the tags of an OpenStreetMap way into what a car may do there. carAccess first decides
 * whether the way is routable, from its highway class and the access tags, then the direction,
 * then the speed. The class table serves as the list of routable classes and as the source of
 * default speeds, which a usable maxspeed replaces.
 */
#include "Import/CarProfile.h"

#include <osmium/osm/tag.hpp>

#include <charconv>
#include <cstring>

namespace Import {

namespace {

struct HighwayClass {
    const char* name;
    double speedInKmh;
};

// Matched by exact name; a class not listed is not routable. Each link class has half the speed of
// its main road.
constexpr HighwayClass highwayClasses[] = {
    {"motorway", 120},     {"motorway_link", 60}, {"trunk", 100},       {"trunk_link", 50},
    {"primary", 80},       {"primary_link", 40},  {"secondary", 70},    {"secondary_link", 35},
    {"tertiary", 60},      {"tertiary_link", 30}, {"unclassified", 40}, {"residential", 30},
    {"living_street", 10}, {"service", 15},
};

// A missing tag comes as null and equals nothing.
bool is(const char* value, const char* expected) {
    return value != nullptr && std::strcmp(value, expected) == 0;
}

bool forbidsCars(const char* value) {
    return is(value, "no") || is(value, "private");
}

// A plain positive decimal number occupying all of [first, last).
std::optional<double> parsePositiveNumber(const char* first, const char* last) {
    // from_chars would also take "-5", "inf" or "nan"; requiring a leading digit keeps them out.
    if (first == last || *first < '0' || *first > '9')
        return std::nullopt;
    double value = 0.0;
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::fixed);
    // Leftover characters reject "50;30", and "1e3" too, since the fixed format stops at the "e".
    // Zero is rejected because travel times divide by the speed.
    if (error != std::errc() || end != last || !(value > 0.0))
        return std::nullopt;
    return value;
}

} // namespace

std::optional<double> defaultSpeedInKmh(const char* highway) {
    if (highway == nullptr)
        return std::nullopt;
    for (const HighwayClass& highwayClass : highwayClasses)
        if (std::strcmp(highway, highwayClass.name) == 0)
            return highwayClass.speedInKmh;
    return std::nullopt;
}

std::optional<double> parseMaxspeedInKmh(const char* value) {
    if (value == nullptr)
        return std::nullopt;
    const char* last = value + std::strlen(value);
    constexpr char mph[] = " mph";
    constexpr std::size_t mphLength = sizeof(mph) - 1;
    // Strictly longer, so that something is left to parse before the unit. "30 mph" gives
    // 48.28032, while "30mph" lacks the blank and gives nothing.
    if (static_cast<std::size_t>(last - value) > mphLength &&
        std::strcmp(last - mphLength, mph) == 0) {
        const std::optional<double> miles = parsePositiveNumber(value, last - mphLength);
        if (!miles)
            return std::nullopt;
        return *miles * 1.609344;
    }
    return parsePositiveNumber(value, last);
}

CarAccess carAccess(const osmium::TagList& tags) {
    CarAccess access;
    const char* highway = tags["highway"];
    const std::optional<double> defaultSpeed = defaultSpeedInKmh(highway);
    // One excluding tag is enough; a permissive value in another does not lift it.
    if (!defaultSpeed || forbidsCars(tags["access"]) || forbidsCars(tags["motor_vehicle"]) ||
        forbidsCars(tags["motorcar"]) || is(tags["area"], "yes"))
        return access;
    access.routable = true;

    const char* oneway = tags["oneway"];
    const char* junction = tags["junction"];
    // Holds only where the oneway tag does not decide: "no" opens even a motorway both ways, and
    // "-1" turns it around.
    const bool impliedOneway = is(highway, "motorway") || is(highway, "motorway_link") ||
                               is(junction, "roundabout") || is(junction, "circular");
    if (is(oneway, "yes") || is(oneway, "true") || is(oneway, "1")) {
        access.forward = true;
    } else if (is(oneway, "-1")) {
        access.backward = true;
    } else if (impliedOneway && !is(oneway, "no")) {
        access.forward = true;
    } else {
        access.forward = true;
        access.backward = true;
    }

    // An unreadable value such as "none" falls back to the class, 120 on a motorway.
    access.speedInKmh = parseMaxspeedInKmh(tags["maxspeed"]).value_or(*defaultSpeed);
    return access;
}

} // namespace Import
