#include "charts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr double label_width = 170, plot_width = 330, value_width = 80, row_height = 20;

// About how wide a text of the page's 12-pixel font is drawn: a character
// of two Shift-JIS bytes a full square, any other about half of one.
double text_width(std::string_view text) {
  double width = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const unsigned char b = static_cast<unsigned char>(text[at]);
    const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    width += lead ? 12 : 6.5;
    if (lead) ++at;
  }
  return width;
}

// The diverging palette's nine colours (l0 to l8, l4 the grey middle) as
// far apart as the levels allow, the same on both sides of the middle;
// texts on the darker four are drawn light.
int palette_index(std::size_t level, std::size_t levels) {
  if (levels <= 1) return 4;
  return static_cast<int>(std::lround(8.0 * static_cast<double>(level) / static_cast<double>(levels - 1)));
}
bool dark(int index) { return index <= 1 || index >= 7; }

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

Svg diverging_bars(const std::vector<StackedBar>& bars, const std::vector<std::string>& level_labels) {
  Svg svg;
  svg.width = label_width + plot_width + value_width;
  const std::size_t levels = level_labels.size();
  // The legend, in as many lines as it needs.
  double x = label_width, legend_bottom = 18;
  for (std::size_t v = 0; v < levels; ++v) {
    const double width = 24 + text_width(level_labels[v]);
    if (x + width > svg.width && x > label_width) {
      x = label_width;
      legend_bottom += 18;
    }
    svg_rect(svg, x, legend_bottom - 11, 12, 12, "l" + std::to_string(palette_index(v, levels)));
    svg_text(svg, {x + 16, legend_bottom}, level_labels[v], "");
    x += width;
  }
  // Every bar's part left of the middle and right of it, as shares; the
  // axis reaches the larger of them, in quarters.
  const double middle = static_cast<double>(levels) / 2;  // levels before the zero line
  std::vector<double> left(bars.size()), totals(bars.size());
  double reach = 0.25;
  for (std::size_t i = 0; i < bars.size(); ++i) {
    double total = 0, before = 0;
    for (std::size_t v = 0; v < bars[i].counts.size(); ++v) {
      total += bars[i].counts[v];
      const double part = std::clamp(middle - static_cast<double>(v), 0.0, 1.0);
      before += part * bars[i].counts[v];
    }
    totals[i] = total;
    left[i] = total > 0 ? before / total : 0;
    reach = std::max({reach, left[i], total > 0 ? 1 - left[i] : 0});
  }
  reach = std::min(1.0, std::ceil(reach * 4 - 1e-9) / 4);
  const double zero = label_width + plot_width / 2, unit = plot_width / 2 / reach;
  const double top = legend_bottom + 10;
  svg.height = top + row_height * static_cast<double>(bars.size()) + 20;
  const double bottom = top + row_height * static_cast<double>(bars.size());
  // The zero line behind the bars, seen between them.
  svg_line(svg, {zero, top - 2}, {zero, bottom + 2}, "axis");
  svg_text(svg, {zero, bottom + 14}, "0", "", Anchor::middle);
  for (double q = 0.25; q <= reach + 1e-9; q += 0.25) {
    for (const double side : {-1.0, 1.0}) {
      const double at = zero + side * q * unit;
      svg_line(svg, {at, top}, {at, bottom}, "grid");
      svg_text(svg, {at, bottom + 14}, std::to_string(static_cast<int>(std::lround(q * 100))) + "%", "",
               Anchor::middle);
    }
  }
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const double y = top + row_height * static_cast<double>(i);
    svg_group_begin(svg, "answers");
    svg_text(svg, {label_width - 6, y + 14}, bars[i].label, "", Anchor::end);
    double from = zero - left[i] * unit;
    for (std::size_t v = 0; totals[i] > 0 && v < bars[i].counts.size(); ++v) {
      if (bars[i].counts[v] <= 0) continue;
      const double share = bars[i].counts[v] / totals[i], width = share * unit;
      const int colour = palette_index(v, levels);
      svg_rect(svg, from, y + 2, width, row_height - 4, "l" + std::to_string(colour));
      // A share is written where its piece has room for it.
      if (width >= 26)
        svg_text(svg, {from + width / 2, y + 14}, std::to_string(static_cast<int>(std::lround(share * 100))) + "%",
                 dark(colour) ? "light" : "", Anchor::middle);
      from += width;
    }
    svg_text(svg, {label_width + plot_width + 6, y + 14}, "n = " + axis_label(totals[i]), "");
    svg_group_end(svg);
  }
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
