#pragma once

#include "DataStructures/Geometry/Point.h"
#include "Results/Result.h"

#include <string>
#include <vector>

// Renders the results of one algorithm run as the "ResultSet" document that
// the front-end reads. Node ids are looked up in `points`; an id outside the
// list is skipped with a warning line on the console.
std::string resultsToJSON(const std::vector<Result>& results,
                          const std::vector<Geometry::Point>& points);
