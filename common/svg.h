// A small SVG writer for the charts of the page: rectangles, lines,
// circles, polylines and texts in a picture of a given size, drawn in the
// page's classes (its style sheet gives the colours). Texts are Shift-JIS,
// as every text of the system, and are escaped here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct Svg {
  double width = 0, height = 0;   // the viewBox, from 0, 0
  std::string body;
};

struct Point {
  double x, y;
};

enum class Anchor { start, middle, end };

void svg_rect(Svg& svg, double x, double y, double width, double height, std::string_view css_class);
void svg_line(Svg& svg, Point from, Point to, std::string_view css_class);
void svg_circle(Svg& svg, Point centre, double radius, std::string_view css_class);
void svg_polyline(Svg& svg, const std::vector<Point>& points, std::string_view css_class);
void svg_text(Svg& svg, Point at, std::string_view text, std::string_view css_class,
              Anchor anchor = Anchor::start);

// The elements drawn until svg_group_end as one group, a thing of the
// picture drawn in several pieces (a stacked bar).
void svg_group_begin(Svg& svg, std::string_view css_class);
void svg_group_end(Svg& svg);

// The picture as markup, with `label` (Shift-JIS) as its accessible name.
std::string svg_markup(const Svg& svg, std::string_view label);

// A coordinate to one decimal, without an exponent.
std::string svg_number(double x);
