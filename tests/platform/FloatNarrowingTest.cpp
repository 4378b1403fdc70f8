#include <gtest/gtest.h>

namespace {

struct Point {
    double x, y, z;
};

// The shape GCC 12's straight-line vectorizer got wrong: three values narrowed to float
// and widened back, written as one point (x and y came out unrounded).
[[gnu::noinline]] void narrowEach(const double* in, Point* out, int count) {
    for (int i = 0; i < count; ++i)
        out[i] = Point{double(float(in[3 * i])), double(float(in[3 * i + 1])), double(float(in[3 * i + 2]))};
}

TEST(FloatNarrowing, EveryValueOfAPointIsRounded) {
    const double in[6] = {0.1, 0.2, 0.3, 1.0 / 3.0, 2.0 / 3.0, 0.7};
    Point out[2];
    narrowEach(in, out, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(out[i].x, double(float(in[3 * i]))) << i;
        EXPECT_EQ(out[i].y, double(float(in[3 * i + 1]))) << i;
        EXPECT_EQ(out[i].z, double(float(in[3 * i + 2]))) << i;
        EXPECT_NE(out[i].x, in[3 * i]) << "0.1-like values change when narrowed";
    }
}

} // namespace
