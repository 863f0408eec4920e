#include "charts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr double label_width = 170, plot_width = 330, value_width = 80, row_height = 20;

}  // namespace

Svg horizontal_bars(const std::vector<Bar>& bars, double low, double high) {
  Svg svg;
  svg.width = label_width + plot_width + value_width;
  svg.height = row_height * static_cast<double>(bars.size()) + 10;
  const double span = high > low ? high - low : 1;
  const auto x_of = [&](double v) { return label_width + (std::clamp(v, low, high) - low) / span * plot_width; };
  const double zero = x_of(0);
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const Bar& bar = bars[i];
    const double top = 5 + row_height * static_cast<double>(i);
    const double end = x_of(bar.value);
    svg_rect(svg, std::min(zero, end), top + 3, std::abs(end - zero), row_height - 6, bar.value < 0 ? "neg" : "bar");
    svg_text(svg, {label_width - 6, top + 14}, bar.label, "", Anchor::end);
    svg_text(svg, {label_width + plot_width + 6, top + 14}, bar.value_text, "");
  }
  svg_line(svg, {zero, 2}, {zero, svg.height - 2}, "axis");
  return svg;
}

std::string series_class(int k) { return "c" + std::to_string(((k % 10) + 10) % 10); }

std::string axis_label(double x) {
  char text[400];
  std::snprintf(text, sizeof text, "%.2f", std::isfinite(x) ? x : 0.0);
  std::string label = text;
  while (label.ends_with('0')) label.pop_back();
  if (label.ends_with('.')) label.pop_back();
  return label == "-0" ? "0" : label;
}
