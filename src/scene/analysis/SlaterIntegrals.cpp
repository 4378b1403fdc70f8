#include "scene/analysis/SlaterIntegrals.h"

#include <array>
#include <cmath>
#include <cstddef>

namespace {

constexpr double ipow(double x, int n) {
    double r = 1.0;
    for (; n > 0; --n) r *= x;
    return r;
}

// Σ from j = 0 to k of x^j / j!.
double expSum(int k, double x) {
    double term = 1.0, sum = 1.0;
    for (int j = 1; j <= k; ++j) {
        term *= x / j;
        sum += term;
    }
    return sum;
}

template <std::size_t N>
double polynomial(const std::array<double, N>& c, double x) {
    double v = 0.0;
    for (std::size_t i = N; i-- > 0;) v = v * x + c[i];
    return v;
}

constexpr double factorial(int n) {
    double f = 1.0;
    for (int i = 2; i <= n; ++i) f *= i;
    return f;
}

constexpr double binomial(int n, int k) { return factorial(n) / (factorial(k) * factorial(n - k)); }

// ∫ from 0 to R of r^k e^(-c r) dr for c >= 0. Below cR = 40 the series of the lower
// incomplete gamma function, whose terms are all positive; above it the complement of
// the upper part, which no longer cancels.
double lowerIntegral(int k, double c, double r) {
    const double x = c * r;
    if (x > 40.0) return factorial(k) / ipow(c, k + 1) * (1.0 - std::exp(-x) * expSum(k, x));
    double term = 1.0 / (k + 1), sum = term;
    for (int j = 1; j < 200 && term > 1e-17 * sum; ++j) {
        term *= x / (k + 1 + j);
        sum += term;
    }
    return ipow(r, k + 1) * std::exp(-x) * sum;
}

// ∫ from 0 to ∞ of r^k e^(-c r) dr, and the same from R times e^(cR).
double fullIntegral(int k, double c) { return factorial(k) / ipow(c, k + 1); }
double upperIntegralScaled(int k, double c, double r) { return factorial(k) / ipow(c, k + 1) * expSum(k, c * r); }

// The two-centre integral of unequal exponents. The potential of density A times the
// distance is 1 - e^(-cs) p(s) with c = 2 zetaA, so its integral is U(s) = s + e^(-cs) Q(s);
// averaged over the sphere of radius r about B it is (U(R + r) - U(|R - r|)) / (2rR), and
// the radial density of B integrates that piece by piece. Each piece is a sum of
// incomplete gamma integrals expanded about the end where its weight lies, so that
// nearly equal exponents lose no digits.
double unequalExponents(int na, int nb, double r, double a, double b) {
    const double c = 2.0 * a, twoB = 2.0 * b;
    std::array<double, 7> p{}, q{};
    p[0] = 1.0;
    for (int k = 1; k <= 2 * na; ++k)
        p[k] = ipow(c, k) / factorial(k) - (a / na) * ipow(c, k - 1) / factorial(k - 1);
    for (int j = 0; j <= 2 * na; ++j)
        for (int k = j; k <= 2 * na; ++k) q[j] += p[k] * factorial(k) / (factorial(j) * ipow(c, k - j + 1));

    const int m = 2 * nb - 1;  // power of r left in the density over 2rR
    const double norm = ipow(twoB, 2 * nb + 1) / factorial(2 * nb);
    const double inside = norm / r * lowerIntegral(2 * nb, twoB, r);
    const double outside = norm * std::exp(-twoB * r) * upperIntegralScaled(m, twoB, r);

    double far = 0.0, beyond = 0.0, within = 0.0;
    for (int j = 0; j <= 2 * na; ++j) {
        for (int i = 0; i <= j; ++i) far += q[j] * binomial(j, i) * ipow(r, j - i) * fullIntegral(m + i, twoB + c);
        for (int i = 0; i <= m; ++i) beyond += q[j] * binomial(m, i) * ipow(r, m - i) * fullIntegral(i + j, twoB + c);
        if (twoB >= c) {
            for (int i = 0; i <= j; ++i)
                within += q[j] * binomial(j, i) * ipow(r, j - i) * (i % 2 ? -1.0 : 1.0) *
                          lowerIntegral(m + i, twoB - c, r);
        } else {
            for (int i = 0; i <= m; ++i)
                within += q[j] * binomial(m, i) * ipow(r, m - i) * (i % 2 ? -1.0 : 1.0) *
                          lowerIntegral(i + j, c - twoB, r);
        }
    }
    const double scale = norm / (2.0 * r);
    const double withinFactor = twoB >= c ? std::exp(-c * r) : std::exp(-twoB * r);
    return inside + outside + scale * (std::exp(-c * r) * far - withinFactor * within - std::exp(-twoB * r) * beyond);
}

// The shared steps: absolute arguments, the one-centre limit below 1e-5 bohr, the
// equal-exponent form within 1e-5, else the two-centre form of unequal exponents.
template <std::size_t N, class OneCentre>
double slaterCoulomb(double r, double a, double b, double equalOneCentre, const std::array<double, N>& q,
                     OneCentre oneCentre, int na, int nb) {
    r = std::abs(r);
    a = std::abs(a);
    b = std::abs(b);
    const bool equal = std::abs(a - b) < 1e-5;
    if (r < 1e-5) return equal ? equalOneCentre * a : oneCentre(a, b);
    if (equal) {
        const double rho = a * r;
        return (1.0 - std::exp(-2.0 * rho) * polynomial(q, rho)) / r;
    }
    return unequalExponents(na, nb, r, a, b);
}

}  // namespace

double coulombIntegral1s1s(double r, double zetaA, double zetaB) {
    static constexpr std::array<double, 4> q = {1, 11.0 / 8, 3.0 / 4, 1.0 / 6};
    const auto oneCentre = [](double a, double b) { return a * b * (a * a + 3 * a * b + b * b) / ipow(a + b, 3); };
    return slaterCoulomb(r, zetaA, zetaB, 5.0 / 8, q, oneCentre, 1, 1);
}

double coulombIntegral1s2s(double r, double zetaA, double zetaB) {
    static constexpr std::array<double, 6> q = {1, 25.0 / 16, 9.0 / 8, 23.0 / 48, 1.0 / 8, 1.0 / 60};
    const auto oneCentre = [](double a, double b) { return a * b * (ipow(b, 4) + 5 * a * ipow(b, 3) + 5 * a * a * b * b + 2.5 * ipow(a, 3) * b + 0.5 * ipow(a, 4)) / ipow(a + b, 5); };
    return slaterCoulomb(r, zetaA, zetaB, 7.0 / 16, q, oneCentre, 1, 2);
}

double coulombIntegral2s2s(double r, double zetaA, double zetaB) {
    static constexpr std::array<double, 8> q = {1, 419.0 / 256, 163.0 / 128, 119.0 / 192, 5.0 / 24, 1.0 / 20, 1.0 / 120, 1.0 / 1260};
    const auto oneCentre = [](double a, double b) { return 0.5 * a * b * (ipow(b, 6) + 7 * a * ipow(b, 5) + 21 * a * a * ipow(b, 4) + 35 * ipow(a, 3) * ipow(b, 3) + 21 * ipow(a, 4) * b * b + 7 * ipow(a, 5) * b + ipow(a, 6)) / ipow(a + b, 7); };
    return slaterCoulomb(r, zetaA, zetaB, 93.0 / 256, q, oneCentre, 2, 2);
}

double coulombIntegral1s3s(double r, double zetaA, double zetaB) {
    static constexpr std::array<double, 8> q = {1, 215.0 / 128, 87.0 / 64, 67.0 / 96, 1.0 / 4, 23.0 / 360, 1.0 / 90, 1.0 / 945};
    const auto oneCentre = [](double a, double b) { return a * b * (3 * ipow(b, 6) + 21 * a * ipow(b, 5) + 35 * a * a * ipow(b, 4) + 35 * ipow(a, 3) * ipow(b, 3) + 21 * ipow(a, 4) * b * b + 7 * ipow(a, 5) * b + ipow(a, 6)) / (3 * ipow(a + b, 7)); };
    return slaterCoulomb(r, zetaA, zetaB, 41.0 / 128, q, oneCentre, 1, 3);
}

double coulombIntegral2s3s(double r, double zetaA, double zetaB) {
    static constexpr std::array<double, 10> q = {1, 2621.0 / 1536, 1085.0 / 768, 1733.0 / 2304, 331.0 / 1152, 239.0 / 2880, 1.0 / 54, 1.0 / 315, 1.0 / 2520, 1.0 / 34020};
    const auto oneCentre = [](double a, double b) { return a * b * (3 * ipow(b, 8) + 27 * a * ipow(b, 7) + 108 * a * a * ipow(b, 6) + 252 * ipow(a, 3) * ipow(b, 5) + 252 * ipow(a, 4) * ipow(b, 4) + 168 * ipow(a, 5) * ipow(b, 3) + 72 * ipow(a, 6) * b * b + 18 * ipow(a, 7) * b + 2 * ipow(a, 8)) / (6 * ipow(a + b, 9)); };
    return slaterCoulomb(r, zetaA, zetaB, 451.0 / 1536, q, oneCentre, 2, 3);
}

double coulombIntegral3s3s(double r, double zetaA, double zetaB) {
    static constexpr std::array<double, 12> q = {1, 5351.0 / 3072, 2279.0 / 1536, 631.0 / 768, 191.0 / 576, 179.0 / 1728, 7.0 / 270, 1.0 / 189, 1.0 / 1134, 1.0 / 8505, 1.0 / 85050, 1.0 / 1403325};
    const auto oneCentre = [](double a, double b) { return a * b * (ipow(b, 10) + 11 * a * ipow(b, 9) + 55 * a * a * ipow(b, 8) + 165 * ipow(a, 3) * ipow(b, 7) + 330 * ipow(a, 4) * ipow(b, 6) + 462 * ipow(a, 5) * ipow(b, 5) + 330 * ipow(a, 6) * ipow(b, 4) + 165 * ipow(a, 7) * ipow(b, 3) + 55 * ipow(a, 8) * b * b + 11 * ipow(a, 9) * b + ipow(a, 10)) / (3 * ipow(a + b, 11)); };
    return slaterCoulomb(r, zetaA, zetaB, 793.0 / 3072, q, oneCentre, 3, 3);
}
