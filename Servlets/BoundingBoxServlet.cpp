#include "Servlets/BoundingBoxServlet.h"

#include "Server/Response.h"

#include <locale>
#include <sstream>

BoundingBoxServlet::BoundingBoxServlet(const std::vector<Geometry::Point>& points)
    : Servlet("bounding_box"), boundingBox(Geometry::Rectangle::BoundingBox(points)) {}

void BoundingBoxServlet::Process(Mongoose::mg_connection* connection,
                                 const Mongoose::mg_request_info*) {
    // Six significant digits, the stream's default, are enough to fit a map
    // view; the classic locale keeps the decimal point a point.
    std::stringstream document;
    document.imbue(std::locale::classic());
    document << "{\n"
             << "\"Min\": { \"Latitude\":" << boundingBox.min.latitude
             << ", \"Longitude\":" << boundingBox.min.longitude << "}, \n"
             << "\"Max\": { \"Latitude\":" << boundingBox.max.latitude
             << ", \"Longitude\":" << boundingBox.max.longitude << "}\n"
             << "}\n";
    Orvane::ResponseJSON(document.str()).Write(connection);
}
