// Student's t and the incomplete beta function against mpmath's values at 40 digits (the roots
// of mpmath.betainc; SciPy 1.10's scipy.stats.t.ppf is off from them by up to 2e-9 relative,
// which the Python tests allow for), the closed forms of 1 and 2 degrees of freedom, and the
// refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "estimators/student_t.hpp"

namespace {

using sobol::estimators::regularizedIncompleteBeta;
using sobol::estimators::studentTCdf;
using sobol::estimators::studentTQuantile;

struct QuantileCase {
    double p;
    double dof;
    double t;  // the root of 1 - betainc(dof / 2, 1 / 2, dof / (dof + t^2)) / 2 = p, mpmath
};

constexpr QuantileCase kQuantiles[] = {
    {0.6, 1, 0.32491969623290625},      {0.975, 1, 12.706204736174693},
    {0.9995, 1, 636.61924876878973},    {1e-09, 1, -318309886.18379065},
    {0.6, 2.5, 0.28145951274854759},    {0.975, 2.5, 3.5746548420036818},
    {0.9995, 2.5, 18.277893528131458},  {1e-09, 2.5, -3489.5833953699817},
    {0.6, 3, 0.27667066233268985},      {0.975, 3, 3.1824463052837084},
    {0.9995, 3, 12.923978636687964},    {1e-09, 3, -1033.1096745038077},
    {0.6, 7, 0.26316686135202275},      {0.975, 7, 2.3646242515927847},
    {0.9995, 7, 5.4078825208618281},    {1e-09, 7, -38.705980643231614},
    {0.6, 15, 0.25788530093726107},     {0.975, 15, 2.1314495455597752},
    {0.9995, 15, 4.072765195903846},    {1e-09, 15, -12.692733381138856},
    {0.6, 63, 0.2544196312477028},      {0.975, 63, 1.9983405425207412},
    {0.9995, 63, 3.4517689449610335},   {1e-09, 63, -6.9998123204750717},
    {0.6, 1000, 0.25341451583949871},   {0.975, 1000, 1.9623390808264081},
    {0.9995, 1000, 3.3002826484239442}, {1e-09, 1000, -6.0536902720798336},
    {0.6, 1e5, 0.25334777715717989},    {0.975, 1e5, 1.9599877075346093},
    {0.9995, 1e5, 3.2906240314119137},  {1e-09, 1e5, -5.9983614616790763},
};

TEST(StudentT, QuantilesAreMpmaths) {
    for (const QuantileCase& c : kQuantiles) {
        const double t = studentTQuantile(c.p, c.dof);
        // ln Gamma's digits go in the cancellation of ln B(dof / 2, 1 / 2) at many degrees.
        const double tolerance = c.dof <= 1000 ? 1e-13 : 1e-11;
        EXPECT_NEAR(t, c.t, tolerance * std::fabs(c.t)) << "p " << c.p << " dof " << c.dof;
        // The quantile is the distribution function's root, and the distribution is symmetric.
        EXPECT_NEAR(studentTCdf(t, c.dof), c.p, tolerance * std::min(c.p, 1 - c.p) + 2e-15)
            << "p " << c.p << " dof " << c.dof;
        const double complement = 1 - c.p;
        EXPECT_EQ(studentTQuantile(complement, c.dof), -studentTQuantile(1 - complement, c.dof));
    }
}

TEST(StudentT, ClosedFormsOfOneAndTwoDegrees) {
    const double pi = std::acos(-1.0);
    for (int step = 0; step < 15; ++step) {
        const double p = 0.01 + 0.07 * step;
        // Cauchy: tan(pi (p - 1/2)); two degrees: (2p - 1) / sqrt(2 p (1 - p)).
        const double cauchy = std::tan(pi * (p - 0.5));
        const double two = (2 * p - 1) / std::sqrt(2 * p * (1 - p));
        EXPECT_NEAR(studentTQuantile(p, 1), cauchy, 1e-13 * (1 + std::fabs(cauchy))) << p;
        EXPECT_NEAR(studentTQuantile(p, 2), two, 1e-13 * (1 + std::fabs(two))) << p;
        EXPECT_NEAR(studentTCdf(cauchy, 1), p, 1e-14) << p;
    }
    EXPECT_EQ(studentTQuantile(0.5, 9), 0.0);
    EXPECT_EQ(studentTCdf(INFINITY, 4), 1.0);
    EXPECT_EQ(studentTCdf(-INFINITY, 4), 0.0);
}

TEST(IncompleteBeta, IsMpmaths) {
    struct Case {
        double a, b, x, value;  // mpmath.betainc(a, b, 0, x, regularized=True)
    };
    constexpr Case kCases[] = {
        {0.5, 0.5, 0.3, 0.36901011956554538},  {7.5, 0.5, 0.9, 0.21624836513726647},
        {0.5, 7.5, 0.01, 0.29743811184486535}, {2, 3, 0.999, 0.999999996003},
        {50, 60, 0.45, 0.46423529143060363},   {1000.0, 0.5, 0.999, 0.15724727426672383},
        {0.01, 4, 0.2, 0.99679181226734553},   {3, 0.02, 0.5, 0.0013900750652491695},
    };
    for (const Case& c : kCases) {
        const double tolerance = c.a + c.b <= 200 ? 1e-13 : 1e-11;
        EXPECT_NEAR(regularizedIncompleteBeta(c.a, c.b, c.x), c.value, tolerance * c.value)
            << c.a << " " << c.b << " " << c.x;
    }
    EXPECT_EQ(regularizedIncompleteBeta(2, 3, 0), 0.0);
    EXPECT_EQ(regularizedIncompleteBeta(2, 3, 1), 1.0);
    // I_x(1, 1) = x, I_x(a, 1) = x^a.
    EXPECT_NEAR(regularizedIncompleteBeta(1, 1, 0.37), 0.37, 1e-15);
    EXPECT_NEAR(regularizedIncompleteBeta(3.5, 1, 0.6), std::pow(0.6, 3.5), 1e-15);
}

TEST(StudentT, RefusesWhatIsOutOfRange) {
    const auto message = [](auto call) {
        try {
            call();
        } catch (const std::invalid_argument& error) {
            return std::string(error.what());
        }
        return std::string("nothing thrown");
    };
    EXPECT_EQ(message([] { studentTQuantile(1.0, 3); }), "p must lie in (0, 1), got 1");
    EXPECT_EQ(message([] { studentTQuantile(NAN, 3); }), "p must lie in (0, 1), got nan");
    EXPECT_EQ(message([] { studentTQuantile(0.9, 0); }),
              "the degrees of freedom must be above 0, got 0");
    EXPECT_EQ(message([] { studentTCdf(NAN, 3); }), "t must not be NaN");
    EXPECT_EQ(message([] { regularizedIncompleteBeta(-1, 1, 0.5); }), "a must be above 0, got -1");
    EXPECT_EQ(message([] { regularizedIncompleteBeta(1, 1, 1.5); }),
              "x must lie in [0, 1], got 1.5");
}

}  // namespace
