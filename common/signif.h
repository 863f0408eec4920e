// Approximate significance levels: the p-level text of a statistic from
// approximate critical values for every whole percentage from 1 to 20.
#pragma once

#include <array>
#include <string>

// Critical values indexed by P = 1 .. 20 (index 0 unused).
using CriticalValues = std::array<double, 21>;

// The standard normal deviate exceeded with probability p, 0 < p < 1.
double upper_normal_point(double p);

// Paulson's approximation of the upper points of F(d1, d2); the exact
// points where it breaks (an error df of 1, whose approximate points turn
// negative).
CriticalValues f_critical_values(double d1, double d2);

// "p>.2", or "p<" and the smallest P / 100 whose critical value s exceeds,
// after `prefix`.
std::string p_level_text(double s, const CriticalValues& critical, const char* prefix = "");
