/*
 * Draws by appending markup to the body of an Svg, so that a later element paints over earlier
 * ones. Shapes with purely numeric attributes share one helper, while polylines and texts build
 * their own tags; coordinates all go through svg_number. svg_markup wraps the body in the outer
 * tag and so comes last, once every group is closed.
 */
#include "svg.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <cstdio>

#include "page.h"

namespace {

struct Attribute {
  const char* name;
  double value;
};

// The name is written unescaped, so it must hold no quote, & or <.
void class_attribute(std::string& out, std::string_view css_class) {
  if (css_class.empty()) return;
  out += " class=\"";
  out += css_class;
  out += '"';
}

// An empty element of numeric attributes and a class.
void element(Svg& svg, const char* tag, std::initializer_list<Attribute> attributes, std::string_view css_class) {
  svg.body += '<';
  svg.body += tag;
  for (const Attribute& a : attributes) {
    svg.body += ' ';
    svg.body += a.name;
    svg.body += "=\"";
    svg.body += svg_number(a.value);
    svg.body += '"';
  }
  class_attribute(svg.body, css_class);
  svg.body += "/>";
}

}  // namespace

std::string svg_number(double x) {
  // Charts are a few hundred units wide: a coordinate beyond any picture
  // (or not a number) is drawn at its edge rather than written as an
  // exponent.
  if (!std::isfinite(x)) x = 0;
  // Infinities are already 0 here; a finite 2e7 becomes 1000000.
  if (x > 1e6) x = 1e6;
  if (x < -1e6) x = -1e6;
  // After the clamp the longest text is -1000000.0, 10 characters.
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", x);
  std::string s = text;
  // 12.0 becomes 12. -0.04 prints as -0.0, is cut to -0 here and then loses its sign.
  if (s.ends_with(".0")) s.resize(s.size() - 2);
  if (s == "-0") s = "0";
  return s;
}

void svg_rect(Svg& svg, double x, double y, double width, double height, std::string_view css_class) {
  // SVG forbids negative sizes, so they become 0; x and y stay as given.
  element(svg, "rect", {{"x", x}, {"y", y}, {"width", std::max(width, 0.0)}, {"height", std::max(height, 0.0)}},
          css_class);
}

void svg_line(Svg& svg, Point from, Point to, std::string_view css_class) {
  element(svg, "line", {{"x1", from.x}, {"y1", from.y}, {"x2", to.x}, {"y2", to.y}}, css_class);
}

void svg_circle(Svg& svg, Point centre, double radius, std::string_view css_class) {
  element(svg, "circle", {{"cx", centre.x}, {"cy", centre.y}, {"r", radius}}, css_class);
}

void svg_polyline(Svg& svg, const std::vector<Point>& points, std::string_view css_class) {
  svg.body += "<polyline points=\"";
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i > 0) svg.body += ' ';
    svg.body += svg_number(points[i].x);
    svg.body += ',';
    svg.body += svg_number(points[i].y);
  }
  svg.body += '"';
  class_attribute(svg.body, css_class);
  svg.body += "/>";
}

void svg_text(Svg& svg, Point at, std::string_view text, std::string_view css_class, Anchor anchor) {
  svg.body += "<text x=\"" + svg_number(at.x) + "\" y=\"" + svg_number(at.y) + '"';
  // start is SVG's default and is left out.
  if (anchor != Anchor::start) svg.body += anchor == Anchor::middle ? " text-anchor=\"middle\"" : " text-anchor=\"end\"";
  class_attribute(svg.body, css_class);
  svg.body += '>';
  svg.body += html_escaped(text);
  svg.body += "</text>";
}

// Open groups are not counted: each needs its own svg_group_end, or the markup is not well formed.
void svg_group_begin(Svg& svg, std::string_view css_class) {
  svg.body += "<g";
  class_attribute(svg.body, css_class);
  svg.body += '>';
}

void svg_group_end(Svg& svg) { svg.body += "</g>"; }

std::string svg_markup(const Svg& svg, std::string_view label) {
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 ";
  out += svg_number(svg.width);
  out += ' ';
  out += svg_number(svg.height);
  // No height is given: it follows from the viewBox's proportions when a style changes the width.
  out += "\" width=\"";
  out += svg_number(svg.width);
  out += "\" role=\"img\" aria-label=\"";
  out += html_escaped(label);
  out += "\">";
  // Already markup with its texts escaped; escaping it again would show the tags as text.
  out += svg.body;
  out += "</svg>\n";
  return out;
}
