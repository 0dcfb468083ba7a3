#pragma once

#include "DataStructures/Geometry/Point.h"
#include "Results/Result.h"

#include <string>
#include <vector>

// Renders the results of one algorithm run as the "ResultSet" document that
// the front-end reads. Node ids index `points`; an id outside the list can
// only come from a faulty algorithm, so it is left out, with a warning line,
// and the front-end still gets a document it can read.
std::string resultsToJSON(const std::vector<Result>& results,
                          const std::vector<Geometry::Point>& points);
