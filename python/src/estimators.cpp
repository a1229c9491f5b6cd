// The replicates' confidence intervals (estimators/intervals.hpp) in the extension
// sobol_points._core. Python checks the arguments' types and shapes; the library refuses bad
// values with std::invalid_argument, which reaches Python as a ValueError with its message.
#include "python/src/estimators.hpp"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "estimators/integration.hpp"
#include "estimators/intervals.hpp"
#include "estimators/student_t.hpp"

namespace py = pybind11;

namespace {

using sobol::estimators::Bounds;
using sobol::estimators::Interval;
using sobol::estimators::IntervalKindInfo;

// Turns the null of a failed lookup into an exception, so callers read `.kind` without a check of
// their own. Both replicateIntervals and ruleOf resolve names here, so an unknown name gives the
// same message from every call that takes a kind.
const IntervalKindInfo& kindNamed(const std::string& name) {
    const IntervalKindInfo* info = sobol::estimators::intervalKindNamed(name);
    if (info == nullptr) {
        throw std::invalid_argument("unknown interval kind " + name);
    }
    return *info;
}

// The rows (estimate, lower, upper) of intervals.
py::array_t<double> intervalRows(const std::vector<Interval>& intervals) {
    // The shape comes from the vector's length, which also bounds the loop, so the unchecked
    // writes below stay inside the array. No intervals give an array of shape (0, 3), not an
    // error.
    py::array_t<double> out({static_cast<py::ssize_t>(intervals.size()), py::ssize_t{3}});
    auto rows = out.mutable_unchecked<2>();
    for (std::size_t j = 0; j < intervals.size(); ++j) {
        const auto row = static_cast<py::ssize_t>(j);
        rows(row, 0) = intervals[j].estimate;
        rows(row, 1) = intervals[j].lower;
        rows(row, 2) = intervals[j].upper;
    }
    return out;
}

// The intervals of an (R, k) array of estimates (replica r, integrand j), one row (estimate,
// lower, upper) per integrand; `bounds` an (m, 2) array of m = 1 or k pairs, or None.
py::array_t<double> replicateIntervals(
    const std::string& kind,
    const py::array_t<double, py::array::c_style | py::array::forcecast>& estimates,
    double confidence, const std::optional<py::array_t<double, py::array::c_style>>& bounds) {
    // This check comes before shape(1), which in pybind11 throws an index error of its own for an
    // array of one dimension.
    if (estimates.ndim() != 2) {
        throw std::invalid_argument("the estimates must be an (R, k) array");
    }
    const auto integrands = static_cast<std::size_t>(estimates.shape(1));
    // A view, not a copy, of the argument's memory. c_style makes the rows contiguous, so the
    // estimate of replica r and integrand j is values[r * k + j]: in a (4, 3) array, replica 2 and
    // integrand 1 lie at 2 * 3 + 1 = 7. The library needs `integrands` beside the flat span to
    // find the rows again.
    const std::span<const double> values(estimates.data(),
                                         static_cast<std::size_t>(estimates.size()));
    std::vector<Bounds> pairs;
    // None and an array of no rows both leave `pairs` empty, so the library sees no difference
    // between them.
    if (bounds) {
        if (bounds->ndim() != 2 || bounds->shape(1) != 2) {
            throw std::invalid_argument("the bounds must be an (m, 2) array");
        }
        for (py::ssize_t i = 0; i < bounds->shape(0); ++i) {
            pairs.push_back({bounds->at(i, 0), bounds->at(i, 1)});
        }
    }
    // The name is resolved only here, after the shape checks: a call with both a bad shape and an
    // unknown kind reports the shape.
    return intervalRows(sobol::estimators::replicateIntervals(kindNamed(kind).kind, values,
                                                              integrands, confidence, pairs));
}

using Estimates = py::array_t<double, py::array::c_style | py::array::forcecast>;

// The integration rule of integrate's options (checked by Python), its bounds an (m, 2) array
// or None.
sobol::estimators::IntegrationRule ruleOf(
    const std::string& kind, std::size_t replicas, double confidence,
    const std::optional<py::array_t<double, py::array::c_style>>& bounds, double absTol,
    double relTol, std::uint64_t nMax) {
    sobol::estimators::IntegrationRule rule;
    // Unlike in replicateIntervals, the kind is resolved first, so an unknown name is reported
    // before badly shaped bounds.
    rule.interval = kindNamed(kind).kind;
    rule.replicas = replicas;
    rule.confidence = confidence;
    rule.absTol = absTol;
    rule.relTol = relTol;
    rule.nMax = nMax;
    // No starting count comes from Python: both callers hand the library their own n beside the
    // rule, so this field is a constant and not a parameter.
    rule.nInit = 1;
    if (bounds) {
        if (bounds->ndim() != 2 || bounds->shape(1) != 2) {
            throw std::invalid_argument("the bounds must be an (m, 2) array");
        }
        for (py::ssize_t i = 0; i < bounds->shape(0); ++i) {
            rule.bounds.push_back({bounds->at(i, 0), bounds->at(i, 1)});
        }
    }
    return rule;
}

// The flat row-by-row view of the estimates, after the check that they have two dimensions. The
// span owns nothing: it holds only while the caller's array lives, which here is the whole of the
// bound call.
std::span<const double> estimatesOf(const Estimates& estimates) {
    if (estimates.ndim() != 2) {
        throw std::invalid_argument("the estimates must be an (R, k) array");
    }
    return {estimates.data(), static_cast<std::size_t>(estimates.size())};
}

// One step of the rule at n points per replica: the rows of the intervals and why it stops.
std::tuple<py::array_t<double>, int> integrationStep(
    const std::string& kind, const Estimates& estimates, double confidence,
    const std::optional<py::array_t<double, py::array::c_style>>& bounds, double absTol,
    double relTol, std::uint64_t n, std::uint64_t nMax) {
    // Must stay first: its check of the dimensions guards the shape(0) and shape(1) read below.
    const std::span<const double> values = estimatesOf(estimates);
    // The replicas are the array's row count, not an argument, so the rule and the values cannot
    // disagree about R.
    const auto rule = ruleOf(kind, static_cast<std::size_t>(estimates.shape(0)), confidence, bounds,
                             absTol, relTol, nMax);
    const sobol::estimators::IntegrationStep step = sobol::estimators::integrationStep(
        rule, values, static_cast<std::uint64_t>(estimates.shape(1)), n);
    // The stop reason leaves as a plain integer, which integrationMessage casts back. The
    // enumerators' values are thus part of the Python interface, and the docstring of
    // integration_step lists them.
    return {intervalRows(step.intervals), static_cast<int>(step.stop)};
}

// Computes the intervals again from the estimates instead of taking them from Python. The text
// describes one step only if the arguments are those of the integration_step call that returned
// `stop`.
std::string integrationMessage(const std::string& kind, const Estimates& estimates,
                               double confidence,
                               const std::optional<py::array_t<double, py::array::c_style>>& bounds,
                               double absTol, double relTol, std::uint64_t n, std::uint64_t nMax,
                               int stop) {
    const std::span<const double> values = estimatesOf(estimates);
    const auto rule = ruleOf(kind, static_cast<std::size_t>(estimates.shape(0)), confidence, bounds,
                             absTol, relTol, nMax);
    sobol::estimators::IntegrationResult result;
    result.n = n;
    result.replicas = rule.replicas;
    result.stop = static_cast<sobol::estimators::IntegrationStop>(stop);
    // Only the intervals of this step are kept; the reason to stop remains the one that the caller
    // passed.
    result.intervals = sobol::estimators::integrationStep(
                           rule, values, static_cast<std::uint64_t>(estimates.shape(1)), n)
                           .intervals;
    return sobol::estimators::stopMessage(rule, result);
}

// The block sums of an (n, k) Fortran-ordered array of values, one per column.
py::array_t<double> blockSums(const py::array_t<double, py::array::f_style>& values) {
    if (values.ndim() != 2) {
        throw std::invalid_argument("the values must be an (n, k) array");
    }
    const auto count = static_cast<std::uint64_t>(values.shape(0));
    const auto integrands = static_cast<std::uint64_t>(values.shape(1));
    py::array_t<double> sums(static_cast<py::ssize_t>(integrands));
    // f_style makes each column contiguous, so column j starts at values.data() + j * count: with
    // 4 rows, column 1 starts at element 4. NumPy does not zero the new array, so its contents are
    // what this call writes.
    sobol::estimators::blockSums(values.data(), count, integrands, sums.mutable_data());
    return sums;
}

// Python unpacks the result by position, so the order lower, upper, coverage is part of the
// interface.
std::tuple<std::size_t, std::size_t, double> medianRanks(std::size_t replicas, double confidence) {
    const sobol::estimators::MedianRanks ranks =
        sobol::estimators::medianRanks(replicas, confidence);
    return {ranks.lower, ranks.upper, ranks.coverage};
}

}  // namespace

void addEstimators(py::module_& m) {
    py::tuple kinds(sobol::estimators::kIntervalKinds.size());
    for (std::size_t i = 0; i < sobol::estimators::kIntervalKinds.size(); ++i) {
        const IntervalKindInfo& info = sobol::estimators::kIntervalKinds[i];
        // Each entry is read by position in Python: name, whether it needs bounds, whether it is
        // for linear scrambles only, and its assumption. A new field belongs at the end, or
        // existing positions shift.
        kinds[i] = py::make_tuple(std::string(info.name), info.needsBounds,
                                  info.linearScramblesOnly, std::string(info.assumption));
    }
    m.attr("interval_kinds") = kinds;
    // `bounds` has no default, so a caller without bounds passes None, which the casters of
    // pybind11/stl.h turn into an empty optional.
    m.def("replicate_intervals", &replicateIntervals, py::arg("kind"), py::arg("estimates"),
          py::arg("confidence"), py::arg("bounds"),
          "The confidence intervals of an (R, k) float64 array of the replicates' estimates, one "
          "row (estimate, lower, upper) per integrand.");
    m.attr("integration_block_points") = sobol::estimators::kIntegrationBlockPoints;
    m.def("block_sums", &blockSums, py::arg("values"),
          "The sums of the columns of an (n, k) Fortran-ordered float64 array, as the "
          "integration rule adds a block's values.");
    m.def("integration_step", &integrationStep, py::arg("kind"), py::arg("estimates"),
          py::arg("confidence"), py::arg("bounds"), py::arg("abs_tol"), py::arg("rel_tol"),
          py::arg("n"), py::arg("n_max"),
          "One step of the integration rule: the (k, 3) rows of the intervals of the (R, k) "
          "estimates at n points per replica, and why it stops (0 it goes on, 1 converged, 2 "
          "the width floor of a bounded interval, 3 the most points).");
    m.def("integration_message", &integrationMessage, py::arg("kind"), py::arg("estimates"),
          py::arg("confidence"), py::arg("bounds"), py::arg("abs_tol"), py::arg("rel_tol"),
          py::arg("n"), py::arg("n_max"), py::arg("stop"),
          "What a run that stopped unconverged reached, and why it stopped.");
    m.def("median_ranks", &medianRanks, py::arg("replicas"), py::arg("confidence"),
          "The 1-based ranks (lower, upper) of the median interval of R replicas and its "
          "coverage.");
    m.def("least_median_replicas", &sobol::estimators::leastMedianReplicas, py::arg("confidence"),
          "The least R whose median interval reaches the confidence.");
    m.def("student_t_quantile", &sobol::estimators::studentTQuantile, py::arg("p"), py::arg("dof"),
          "The quantile p of Student's t with dof degrees of freedom.");
}
