#pragma once

#include "DataStructures/Geometry/Point.h"
#include "DataStructures/Geometry/Rectangle.h"
#include "Server/Servlet.h"

#include <vector>

// Tells the front-end which area the data covers, so that it can fit its
// map view. The box is taken once, when the servlet is made.
class BoundingBoxServlet : public Orvane::Servlet {
public:
    explicit BoundingBoxServlet(const std::vector<Geometry::Point>& points);

    void Process(Mongoose::mg_connection* connection,
                 const Mongoose::mg_request_info* info) override;

protected:
    Geometry::Rectangle boundingBox;
};
