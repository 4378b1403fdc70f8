#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "scene/analysis/SlaterIntegrals.h"

namespace {

using Integral = double (*)(double, double, double);

struct Pair {
    const char* name;
    Integral f;
    int na, nb;
};

const Pair pairs[] = {
    {"1s1s", coulombIntegral1s1s, 1, 1}, {"1s2s", coulombIntegral1s2s, 1, 2}, {"2s2s", coulombIntegral2s2s, 2, 2},
    {"1s3s", coulombIntegral1s3s, 1, 3}, {"2s3s", coulombIntegral2s3s, 2, 3}, {"3s3s", coulombIntegral3s3s, 3, 3},
};

// Gauss–Legendre nodes and weights on [-1, 1].
struct GaussLegendre {
    std::vector<double> x, w;
    explicit GaussLegendre(int n) : x(n), w(n) {
        for (int i = 0; i < n; ++i) {
            double z = std::cos(M_PI * (i + 0.75) / (n + 0.5));
            double dp = 0;
            for (int it = 0; it < 100; ++it) {
                double p0 = 1, p1 = z;
                for (int k = 2; k <= n; ++k) {
                    const double p2 = ((2 * k - 1) * z * p1 - (k - 1) * p0) / k;
                    p0 = p1;
                    p1 = p2;
                }
                dp = n * (z * p1 - p0) / (z * z - 1);
                const double dz = p1 / dp;
                z -= dz;
                if (std::abs(dz) < 1e-16) break;
            }
            x[i] = z;
            w[i] = 2 / ((1 - z * z) * dp * dp);
        }
    }
    template <class F>
    double integrate(double a, double b, int panels, F f) const {
        double sum = 0, h = (b - a) / panels;
        for (int p = 0; p < panels; ++p) {
            const double lo = a + p * h;
            for (std::size_t i = 0; i < x.size(); ++i) sum += w[i] * f(lo + h * (x[i] + 1) / 2) * h / 2;
        }
        return sum;
    }
};

double radialDensity(int n, double zeta, double r) {
    return std::pow(2 * zeta, 2 * n + 1) / std::tgamma(2 * n + 1) * std::pow(r, 2 * n) * std::exp(-2 * zeta * r);
}

// ∫∫ Pa(r1) Pb(r2) <1/r12> with the shell theorem: averaged over the sphere r1 about A,
// 1/r12 is 1/max(t, r1) for a point at distance t from A; the sphere r2 about B spreads t
// over [|R - r2|, R + r2] with weight t / (2 r2 R).
double quadrature(int na, double za, int nb, double zb, double r) {
    static const GaussLegendre gl(24);
    const double tailA = 60 / za, tailB = 60 / zb;
    return gl.integrate(0, r + tailB, 24, [&](double r2) {
        const double lo = std::abs(r - r2), hi = r + r2, scale = 1 / (2 * r2 * r);
        const auto g = [&](double r1) {
            if (r1 <= lo) return (hi - lo) * scale;
            if (r1 >= hi) return (hi * hi - lo * lo) / (2 * r1) * scale;
            return ((r1 * r1 - lo * lo) / (2 * r1) + hi - r1) * scale;
        };
        const auto inner = [&](double r1) { return radialDensity(na, za, r1) * g(r1); };
        const double sum = gl.integrate(0, lo, 4, inner) + gl.integrate(lo, hi, 4, inner) +
                           gl.integrate(hi, hi + tailA, 8, inner);
        return radialDensity(nb, zb, r2) * sum;
    });
}

TEST(SlaterIntegralsTest, ClosedFormsMatchQuadrature) {
    struct Case {
        double r, za, zb;
    };
    const Case cases[] = {{2.0, 1.2, 0.9}, {3.5, 0.8, 1.5}, {1.0, 1.1, 1.1}, {0.3, 2.0, 0.7}, {6.0, 0.9, 0.95}};
    for (const Pair& p : pairs)
        for (const Case& c : cases)
            EXPECT_NEAR(p.f(c.r, c.za, c.zb), quadrature(p.na, c.za, p.nb, c.zb, c.r), 1e-7)
                << p.name << " R " << c.r << " za " << c.za << " zb " << c.zb;
}

TEST(SlaterIntegralsTest, ReferenceValuesLimitsAndSymmetries) {
    struct Reference {
        double oneCentre, first, second;
    };
    // One-centre values at zeta 1.1; R 2 with zeta 1.2, 0.9; R 3.5 with zeta 0.8, 1.5.
    const Reference reference[] = {{0.6875, 0.4294627, 0.2795024},     {0.48125, 0.3532279, 0.2750784},
                                   {0.399609375, 0.3223036, 0.2527723}, {0.35234375, 0.2784811, 0.2669048},
                                   {0.32298177, 0.2634735, 0.2429496},  {0.28395182, 0.2445440, 0.2125786}};
    for (std::size_t n = 0; n < std::size(pairs); ++n) {
        const Pair& p = pairs[n];
        EXPECT_NEAR(p.f(0.0, 1.1, 1.1), reference[n].oneCentre, 1e-8) << p.name;
        EXPECT_NEAR(p.f(5e-6, 1.1, 1.1), reference[n].oneCentre, 1e-8) << p.name;
        EXPECT_NEAR(p.f(2.0, 1.2, 0.9), reference[n].first, 1e-7) << p.name;
        EXPECT_NEAR(p.f(3.5, 0.8, 1.5), reference[n].second, 1e-7) << p.name;
        EXPECT_EQ(p.f(-2.0, -1.2, -0.9), p.f(2.0, 1.2, 0.9)) << p.name;
        EXPECT_NEAR(p.f(30.0, 1.2, 0.9), 1.0 / 30.0, 1e-9) << p.name;
        // The one-centre limit of unequal exponents continues the two-centre form.
        EXPECT_NEAR(p.f(0.0, 1.2, 0.9), p.f(1e-3, 1.2, 0.9), 1e-6) << p.name;
        // Either side of the equal-exponent band: no jump beyond the change of zeta itself
        // (the band uses zetaA for both), and no digits lost just outside it.
        const double inside = p.f(2.5, 1.0, 1.0 + 0.5e-5), outside = p.f(2.5, 1.0, 1.0 + 1.5e-5);
        EXPECT_NEAR(inside, outside, 5e-6) << p.name;
        EXPECT_NEAR(outside, quadrature(p.na, 1.0, p.nb, 1.0 + 1.5e-5, 2.5), 1e-7) << p.name;
    }
}

}  // namespace
