/*
 * Finds a short fraction for a number by splitting off the integer part and narrowing an interval
 * around the rest, which starts as 0/1 to 1/1. Each round tests both ends and their mediant, then
 * replaces one end by the mediant. The integer part is folded back in at the end, and the sign is
 * applied last.
 */
#include "scene/text/FractionText.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

std::string formatAsFraction(double value, bool withSign, double tolerance, int largestDenominator,
                             bool integerForm, char separator) {
    if (largestDenominator < 2) return {};
    if (!std::isfinite(value)) return {};
    const double integerPart = std::trunc(value);
    if (std::fabs(integerPart) > static_cast<double>(std::numeric_limits<int>::max() - 1)) return {};

    const long long m = static_cast<long long>(std::fabs(integerPart));
    const double f = std::fabs(value - integerPart);
    const bool negative = value < 0.0;  // -0.0 counts as not negative

    long long pl = 0, ql = 1, pr = 1, qr = 1;
    long long p = 0, q = 0;
    for (;;) {
        if (std::fabs(f - static_cast<double>(pl) / static_cast<double>(ql)) < tolerance) {
            p = pl;
            q = ql;
            break;
        }
        if (std::fabs(f - static_cast<double>(pr) / static_cast<double>(qr)) < tolerance) {
            p = pr;
            q = qr;
            break;
        }
        const long long pm = pl + pr;
        const long long qm = ql + qr;
        const double mediant = static_cast<double>(pm) / static_cast<double>(qm);
        if (std::fabs(f - mediant) < tolerance) {
            p = pm;
            q = qm;
            break;
        }
        // For 0.3333 with tolerance 0.001, 1/2 becomes the right end and the next mediant, 1/3,
        // matches.
        if (mediant >= f) {
            pr = pm;
            qr = qm;
        } else {
            pl = pm;
            ql = qm;
        }
        // This sum is the next mediant's denominator. It grows every round, so the loop ends even
        // with a tolerance of zero.
        if (ql + qr > largestDenominator) return {};
    }

    if (integerForm && q == 1) {
        long long n = m + p;
        if (negative) n = -n;
        return withSign ? fmt::format("{:+d}", n) : fmt::format("{:d}", n);
    }
    // -1.5 has m = 1 and p/q = 1/2, giving 1 * 2 + 1 = 3 and then -3/2.
    long long numerator = m * q + p;
    if (negative) numerator = -numerator;
    return withSign ? fmt::format("{:+d}{:c}{:d}", numerator, separator, q)
                    : fmt::format("{:d}{:c}{:d}", numerator, separator, q);
}
