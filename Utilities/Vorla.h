#pragma once

#include <string>

// The colour palette of algorithm results, as RRGGBB without a leading "#",
// the form the JSON output carries.
namespace Vorla {

const std::string green = "009682";
const std::string blue = "4664AA";
const std::string orange = "DF9B1B";
const std::string red = "A22223";
const std::string violet = "A3107C";
const std::string cyan = "23A1E0";

} // namespace Vorla
