// The two figures a period can get, in their scalar form: from the values at
// the period's base and end, in this order of operations. The packed forms of
// the kernels (kernels_*.cpp) do the same operations lane by lane.
// No product is ever added to, here or there: keep it so, and a compiler free
// to contract a*b+c into a fused multiply-add (-ffp-contract) finds nothing to fuse.
#ifndef OMBRISK_FIGURES_H
#define OMBRISK_FIGURES_H

#include <cmath>
#include <cstdint>

#include "kernels.h"
#include "ombrisk.h"

namespace ombrisk {

inline constexpr double NoValue = OMBRISK_NO_VALUE;

// Equal or unordered: +0, -0 and every NaN. Both tests are quiet comparisons.
inline bool IsZeroOrNaN(double x) { return std::isunordered(x, 0.0) || x == 0.0; }

// Each figure gives, besides its scalar form operator()(values, base, end),
// which reads values itself so that a figure that does not need them leaves
// them unread:
// - kReadsValues: false when every period's figure is NoValue, with values
//   left unread (never handed to a kernel, never an address formed from);
// - kKind and Reference(): which short-period kernel works it out, and with
//   what.

struct RelativeChange {
    static constexpr FigureKind kKind = FigureKind::Relative;
    static constexpr bool kReadsValues = true;

    double operator()(const double* values, int32_t base, int32_t end) const {
        const double divisor = values[base];
        if (IsZeroOrNaN(divisor)) {
            return NoValue;
        }
        return (values[end] / divisor - 1.0) * 100.0;
    }

    double Reference() const { return 0.0; }
};

// Ombrisk2's figure for a reference that is neither zero nor NaN: the walk
// decides that once (ScaledOrNoValue below), not once a period.
struct ScaledChange {
    static constexpr FigureKind kKind = FigureKind::Scaled;
    static constexpr bool kReadsValues = true;
    double reference;

    double operator()(const double* values, int32_t base, int32_t end) const {
        return (values[end] - values[base]) / reference * 100.0;
    }

    double Reference() const { return reference; }
};

// Ombrisk2's figure for a reference of zero or NaN: NoValue everywhere.
struct NoValueFigure {
    static constexpr FigureKind kKind = FigureKind::Scaled;
    static constexpr bool kReadsValues = false;

    double operator()(const double*, int32_t, int32_t) const { return NoValue; }
    double Reference() const { return 0.0; }
};

// Calls walk(figure) with Ombrisk2's figure for this reference.
template <class Walk>
void ScaledOrNoValue(double reference, Walk walk) {
    if (IsZeroOrNaN(reference)) {
        walk(NoValueFigure{});
    } else {
        walk(ScaledChange{reference});
    }
}

}  // namespace ombrisk

#endif
