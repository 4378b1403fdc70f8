/*
 * Exercises the process-wide SettingsStore through its result codes: defining, setting and reading
 * named values of fixed kinds. A set passes the read-only test, then the kind test, then the
 * optional validator, which may adjust or refuse the value; after a successful store the optional
 * change hook sees the result. The tests share one store object, so they rely on the fixture
 * resetting it before and after each of them. The last two tests cover reads from a second thread
 * and the location of the settings file.
 */
#include "environment/SettingsStore.h"

#include "SettingsTestSupport.h"

#include <atomic>
#include <thread>

namespace {

using settings_test::SettingsFixture;

class SettingsStoreTest : public SettingsFixture {
protected:
    // Bound while the fixture is constructed, before SetUp runs; the reset there acts on this same
    // instance, so the tests start from a fresh store.
    SettingsStore& store = SettingsStore::instance();
};

TEST_F(SettingsStoreTest, NewStoreHoldsOnlyTheReadOnlyUnknownCVar) {
    EXPECT_TRUE(store.isDefined("unknown"));
    EXPECT_FALSE(store.isDefined("Unknown"));
    // "unknown" exists without any definition by the test, and its name is case-sensitive.
    EXPECT_EQ(store.setCVar("unknown", CVarValue::string("x")), CVarError::ReadOnly);
    EXPECT_EQ(store.getInt("unknown").error, CVarError::KindMismatch);
}

TEST_F(SettingsStoreTest, ResultCodesOfDefineSetAndGet) {
    ASSERT_EQ(store.defineIntCVar("Test.Int", 7, "", 0), CVarError::Ok);
    ASSERT_EQ(store.defineIntCVar("Test.ReadOnly", 1, "", CVarFlagReadOnly), CVarError::Ok);
    store.defineBoolCVar("Test.Bool", true, "");

    // An empty name is answered with NotFound even when defining, not just when looking up.
    EXPECT_EQ(store.defineIntCVar("", 1, "", 0), CVarError::NotFound);
    EXPECT_EQ(store.defineCVar(CVar("", CVarValue::boolean(true))), CVarError::NotFound);
    EXPECT_EQ(store.setCVar("", CVarValue::int32(1)), CVarError::NotFound);
    EXPECT_EQ(store.setCVar("Test.Missing", CVarValue::int32(1)), CVarError::NotFound);
    EXPECT_EQ(store.getInt("").error, CVarError::NotFound);
    EXPECT_EQ(store.getColorRGB("Test.Missing").error, CVarError::NotFound);

    // Never converted between kinds.
    EXPECT_EQ(store.setCVar("Test.Int", CVarValue::float64(2.0)), CVarError::KindMismatch);
    // Even a widening that would lose nothing is refused: int64 2 does not go into an int32
    // variable, and the old value 7 stays readable.
    EXPECT_EQ(store.setCVar("Test.Int", CVarValue::int64(2)), CVarError::KindMismatch);
    EXPECT_EQ(store.getInt("Test.Int").value, 7);
    EXPECT_EQ(store.getBool("Test.Int").error, CVarError::KindMismatch);
    EXPECT_EQ(store.getDouble("Test.Bool").error, CVarError::KindMismatch);

    // Read-only is tested before the kind.
    EXPECT_EQ(store.setCVar("Test.ReadOnly", CVarValue::int32(2)), CVarError::ReadOnly);
    // Both the read-only rule and the kind rule are broken here, so the code returned shows which
    // is tested first.
    EXPECT_EQ(store.setCVar("Test.ReadOnly", CVarValue::boolean(true)), CVarError::ReadOnly);

    EXPECT_EQ(store.setCVar("Test.Int", CVarValue::int32(-4)), CVarError::Ok);
    EXPECT_EQ(store.getInt("Test.Int").value, -4);
    EXPECT_TRUE(store.getBool("Test.Bool").value);
}

TEST_F(SettingsStoreTest, SecondDefinitionKeepsTheFirstWithItsValidatorAndValue) {
    CVar first("Test.Style", CVarValue::int32(5));
    first.validator = clampBackgroundStyle;
    ASSERT_EQ(store.defineCVar(first), CVarError::Ok);
    // A value other than the default is stored first, so a repeated definition that reset the
    // variable to 5 would be noticed below.
    ASSERT_EQ(store.setCVar("Test.Style", CVarValue::int32(3)), CVarError::Ok);

    EXPECT_EQ(store.defineCVar(CVar("Test.Style", CVarValue::boolean(false))), CVarError::AlreadyDefined);
    EXPECT_EQ(store.defineIntCVar("Test.Style", 1, "", 0), CVarError::AlreadyDefined);
    store.defineBoolCVar("Test.Style", true, "");
    EXPECT_EQ(store.getInt("Test.Style").value, 3);
    // The set reports Ok although 9 is not what gets stored: the first definition's validator is
    // still attached and turns 9 into 5, while the earlier 3 passed through unchanged.
    EXPECT_EQ(store.setCVar("Test.Style", CVarValue::int32(9)), CVarError::Ok);
    EXPECT_EQ(store.getInt("Test.Style").value, 5);
}

TEST_F(SettingsStoreTest, ValidatorsAdjustValuesButNotTheDefault) {
    CVar color("Test.Color", CVarValue::colorRGB({1.5f, -1.0f, 0.5f}));
    color.validator = clampColorComponents;
    ASSERT_EQ(store.defineCVar(color), CVarError::Ok);
    // Defining does not run the validator, so an out-of-range default is read back exactly as
    // given; the same kind of value is clamped to 0..1 per component once it goes through setCVar.
    EXPECT_EQ(store.getColorRGB("Test.Color").value, (ColorRGB{1.5f, -1.0f, 0.5f}));

    const CVarValue candidate = CVarValue::colorRGB({1.5f, -0.2f, 0.5f});
    EXPECT_EQ(store.setCVar("Test.Color", candidate), CVarError::Ok);
    EXPECT_EQ(store.getColorRGB("Test.Color").value, (ColorRGB{1.0f, 0.0f, 0.5f}));
    EXPECT_EQ(candidate.as<CVarKind::ColorRGB>(), (ColorRGB{1.5f, -0.2f, 0.5f})); // the caller's value is untouched

    CVar initial("Test.Initial", CVarValue::int32(2));
    initial.validator = clampInitialStructure;
    ASSERT_EQ(store.defineCVar(initial), CVarError::Ok);
    // The range is 0 to 6: -4 is raised to 0, 12 is lowered to 6, and 3 is inside and stays.
    for (auto [in, out] : {std::pair{-4, 0}, {12, 6}, {3, 3}}) {
        EXPECT_EQ(store.setCVar("Test.Initial", CVarValue::int32(in)), CVarError::Ok);
        EXPECT_EQ(store.getInt("Test.Initial").value, out) << in;
    }
}

// Kept at namespace scope so the hook lambda can report without captures. They outlive the
// fixture, hence the test zeroes the counter itself.
int hookCalls = 0;
std::int64_t hookValue = 0;

TEST_F(SettingsStoreTest, RefusingValidatorStoresNothingAndHookSeesStoredValue) {
    hookCalls = 0;
    CVar even("Test.Even", CVarValue::int64(2));
    // Returning false refuses the value: 3 % 2 is 1, so the set gives Rejected, 2 stays stored and
    // the hook is not called; 8 passes.
    even.validator = [](CVarValue& v) { return v.as<CVarKind::Int64>() % 2 == 0; };
    even.changeHook = [](const CVarValue& v) {
        ++hookCalls;
        hookValue = v.as<CVarKind::Int64>();
    };
    ASSERT_EQ(store.defineCVar(even), CVarError::Ok);
    EXPECT_EQ(store.setCVar("Test.Even", CVarValue::int64(3)), CVarError::Rejected);
    EXPECT_EQ(store.getInt64("Test.Even").value, 2);
    EXPECT_EQ(hookCalls, 0);
    EXPECT_EQ(store.setCVar("Test.Even", CVarValue::int64(8)), CVarError::Ok);
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(hookValue, 8);
}

// A reader on another thread sees one whole value or another, never a mix.
TEST_F(SettingsStoreTest, ConcurrentReadsNeverSeeAHalfWrittenColour) {
    ASSERT_EQ(store.defineCVar(CVar("Test.Colour", CVarValue::colorRGBA({0, 0, 0, 0}))), CVarError::Ok);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop) {
            const ColorRGBA c = store.getColorRGBA("Test.Colour").value;
            // Each colour written, including the initial zeros, has four equal components, so any
            // difference within one read means parts of two writes were mixed.
            if (c[0] != c[1] || c[1] != c[2] || c[2] != c[3]) ++torn;
        }
    });
    for (int i = 0; i < 20000; ++i) {
        // The values cycle through 0 to 6, so consecutive writes always differ and a mixed read
        // would be visible.
        const float v = static_cast<float>(i % 7);
        store.setCVar("Test.Colour", CVarValue::colorRGBA({v, v, v, v}));
    }
    // Must be set before the join, or the reader would loop forever.
    stop = true;
    reader.join();
    EXPECT_EQ(torn, 0);
}

TEST_F(SettingsStoreTest, SettingsFileIsVexoralIniInTheUserConfigFolder) {
    // canonical() throws on a missing folder, and SetUp itself creates just "user", so Config has
    // to exist by the time this is evaluated.
    EXPECT_EQ(store.settingsFilePath().toStdString(), canonical(userConfig()) + "/Vexoral.ini");
    store.writeValue("Group", "Key", 3);
    // The file is looked for after an explicit sync, so the test does not depend on when the store
    // would write by itself.
    store.syncSettingsFile();
    EXPECT_TRUE(std::filesystem::exists(userConfig() / "Vexoral.ini"));
}

} // namespace
