#include <algorithm>
#include <cmath>
#include <numeric>

#include <gtest/gtest.h>

#include "scene/ParallelChunks.h"
#include "scene/analysis/ChargeEquilibration.h"

namespace {

const std::vector<QeqAtom> water = {{0, 0, 0, 8}, {0.9572, 0, 0, 1}, {-0.24, 0.9266, 0, 1}};

double sum(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); }

TEST(ChargeEquilibrationTest, WaterAndSodiumChloride) {
    struct Case {
        const char* name;
        std::vector<QeqAtom> atoms;
        std::uint32_t hydrogenCorrection;
        std::vector<double> charges;
        double tolerance;
    };
    const Case cases[] = {
        {"water, QEq-H", water, 0, {-0.9151, 0.4575, 0.4575}, 2e-4},
        {"water, QEq settles after oscillating", water, 1, {-0.630, 0.315, 0.315}, 2e-3},
        {"Na-Cl at 2.36 Å", {{0, 0, 0, 11}, {2.36, 0, 0, 17}}, 0, {0.766, -0.766}, 1e-3},
    };
    for (const Case& c : cases) {
        ChargeEquilibration qeq;
        qeq.hydrogenCorrection = c.hydrogenCorrection;
        qeq.solve(c.atoms);
        ASSERT_EQ(qeq.charges.size(), c.charges.size()) << c.name;
        for (std::size_t i = 0; i < c.charges.size(); ++i) EXPECT_NEAR(qeq.charges[i], c.charges[i], c.tolerance) << c.name;
        EXPECT_NEAR(sum(qeq.charges), 0.0, 1e-10) << c.name;
    }
}

TEST(ChargeEquilibrationTest, TotalChargeAndDegenerateInputs) {
    ChargeEquilibration qeq;
    qeq.totalCharge = 1.0;
    qeq.solve({{1, 2, 3, 11}});
    EXPECT_EQ(qeq.charges, std::vector<double>{1.0});  // a lone atom carries the total, whatever its element

    qeq.solve({{0, 0, 0, 26}, {40, 0, 0, 26}});
    ASSERT_EQ(qeq.charges.size(), 2u);
    EXPECT_NEAR(qeq.charges[0], 0.5, 1e-9);
    EXPECT_NEAR(qeq.charges[1], 0.5, 1e-9);

    qeq.totalCharge = -2.0;
    qeq.hydrogenCorrection = 1;
    qeq.solve(water);
    EXPECT_NEAR(sum(qeq.charges), -2.0, 1e-9);

    // Element 104 has no parameters: dropped, so fewer charges than atoms.
    qeq.solve({{0, 0, 0, 8}, {1, 0, 0, 104}, {0, 1, 0, 1}});
    EXPECT_EQ(qeq.atoms.size(), 2u);
    EXPECT_EQ(qeq.charges.size(), 2u);

    // Dummy atoms have no hardness: a zero pivot, so no charges at all.
    qeq.solve({{0, 0, 0, 0}, {3, 0, 0, 0}});
    EXPECT_TRUE(qeq.charges.empty());

    qeq.solve({});
    EXPECT_TRUE(qeq.atoms.empty());
    EXPECT_TRUE(qeq.charges.empty());
}

TEST(ChargeEquilibrationTest, HardnessMatrixElements) {
    ChargeEquilibration qeq;
    qeq.solve(water);
    EXPECT_DOUBLE_EQ(qeq.coulombIntegral(0, 0), 13.3639);
    EXPECT_DOUBLE_EQ(qeq.coulombIntegral(1, 1), 13.8904);
    EXPECT_DOUBLE_EQ(qeq.coulombIntegral(0, 1), qeq.coulombIntegral(1, 0));
    EXPECT_EQ(qeq.coulombIntegral(0, 3), 0.0);
    // Far apart the coupling is the point-charge value e²/r.
    qeq.solve({{0, 0, 0, 8}, {50, 0, 0, 8}});
    EXPECT_NEAR(qeq.coulombIntegral(0, 1), hartreeInEv * bohrInAngstrom / 50.0, 1e-9);
}

}  // namespace

// The passes re-solve a system whose hydrogen diagonal moves; the solver refines on an
// older factor from a start extrapolated from earlier passes. Every pass must still give
// what a fresh dense solve of that pass gives. The factor and the sweeps take
// rows in blocks: an odd atom count leaves a short last block.
TEST(ChargeEquilibrationTest, ManyPassesMatchADirectSolveOfEachPass) {
    struct Case {
        const char* name;
        int waters[3];
        double totalCharge;
    };
    const Case cases[] = {
        {"108 atoms, charge 0.5", {4, 3, 3}, 0.5},
        {"45 atoms, charge -1", {5, 3, 1}, -1.0},
    };
    for (const Case& c : cases) {
        std::vector<QeqAtom> cluster;
        for (int i = 0; i < c.waters[0]; ++i)
            for (int j = 0; j < c.waters[1]; ++j)
                for (int k = 0; k < c.waters[2]; ++k)
                    for (const QeqAtom& a : water) cluster.push_back({a.x + 3.1 * i, a.y + 2.9 * j, a.z + 3.3 * k, a.atomicNumber});
        ChargeEquilibration qeq;
        qeq.hydrogenCorrection = 1;
        qeq.totalCharge = c.totalCharge;
        qeq.solve(cluster);
        const std::size_t n = cluster.size();
        ASSERT_EQ(qeq.charges.size(), n) << c.name;

        // Gaussian elimination with row exchanges on [A | χ 1], 50 passes from zero charges.
        ChargeEquilibration reference;
        reference.hydrogenCorrection = 1;
        reference.atoms = cluster;
        reference.charges.assign(n, 0.0);
        for (int pass = 0; pass < 50; ++pass) {
            std::vector<std::vector<double>> m(n, std::vector<double>(n + 2));
            for (std::size_t i = 0; i < n; ++i) {
                for (std::size_t j = 0; j < n; ++j) m[i][j] = std::max(0.0, reference.coulombIntegral(std::min(i, j), std::max(i, j)));
                m[i][n] = cluster[i].atomicNumber == 8 ? 8.741 : 4.528;
                m[i][n + 1] = 1.0;
            }
            for (std::size_t k = 0; k < n; ++k) {
                std::size_t best = k;
                for (std::size_t i = k + 1; i < n; ++i)
                    if (std::abs(m[i][k]) > std::abs(m[best][k])) best = i;
                std::swap(m[k], m[best]);
                for (std::size_t i = 0; i < n; ++i) {
                    if (i == k) continue;
                    const double f = m[i][k] / m[k][k];
                    for (std::size_t j = k; j < n + 2; ++j) m[i][j] -= f * m[k][j];
                }
            }
            double sumU = 0.0, sumV = 0.0;
            for (std::size_t i = 0; i < n; ++i) {
                sumU += m[i][n] / m[i][i];
                sumV += m[i][n + 1] / m[i][i];
            }
            const double mu = (c.totalCharge + sumU) / sumV;
            for (std::size_t i = 0; i < n; ++i) reference.charges[i] = (mu * m[i][n + 1] - m[i][n]) / m[i][i];
        }
        for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(qeq.charges[i], reference.charges[i], 1e-10) << c.name << ", atom " << i;
        EXPECT_NEAR(sum(qeq.charges), c.totalCharge, 1e-10) << c.name;
    }
}

// The factor and the sweeps run on a team of threads; every sum keeps one order, so the
// charges are the same bit for bit on any number of threads.
TEST(ChargeEquilibrationTest, ChargesDoNotDependOnTheThreadCount) {
    std::vector<QeqAtom> cluster;
    for (int i = 0; i < 11; ++i)
        for (int j = 0; j < 5; ++j)
            for (int k = 0; k < 2; ++k)
                for (const QeqAtom& a : water) cluster.push_back({a.x + 3.0 * i, a.y + 3.1 * j, a.z + 2.9 * k, a.atomicNumber});
    const auto chargesOn = [&](unsigned threads) {
        chunkThreadLimit().store(threads);
        ChargeEquilibration qeq;
        qeq.hydrogenCorrection = 1;
        qeq.totalCharge = -1.0;
        qeq.solve(cluster);
        chunkThreadLimit().store(0);
        return qeq.charges;
    };
    const std::vector<double> serial = chargesOn(1);
    ASSERT_EQ(serial.size(), cluster.size());
    for (const unsigned threads : {2u, 3u, 8u}) EXPECT_EQ(chargesOn(threads), serial) << threads << " threads";
}
