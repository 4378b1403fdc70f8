/*
 * Reads structures from JSON, writes them back and compares the result with the input, with the
 * components in the registry or with a second round trip. Two shared documents carry most of it: a
 * molecule using nearly all the record kinds, and a crystal with a cell and an asymmetric unit.
 * The remaining tests cover how the reader treats bad input, where a value out of range is usually
 * corrected, an optional member of the wrong shape is sometimes ignored, and a broken record makes
 * the whole read fail. Tests that look at entity lists bring them up to date first, because the
 * read alone does not promise that.
 */
#include "io/native/StructureJson.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "appcore/StructureList.h"
#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CameraData.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"

using nlohmann::json;

namespace {

// The read and write helpers are the path most tests take: JSON to a new structure, then to JSON
// again. Each read gets its own structure, so entities from one document do not mix with those of
// another.
class StructureJsonTest : public ::testing::Test {
protected:
    // Without the default view and lights, the counts of views and lights below are those of the
    // document.
    std::shared_ptr<Structure> newStructure() {
        return createStructure(file.callbacksHolder, "", kNoDefaultView | kNoDefaultLights);
    }

    // Reads `object` into a new structure; null when the read fails.
    std::shared_ptr<Structure> read(const json& object) {
        std::shared_ptr<Structure> s = newStructure();
        // The reader is given a pointer and not a copy, so object must stay alive until execute is
        // done.
        StructureFromJson reader(&object);
        return reader.execute(*s) ? s : nullptr;
    }

    // Returns the document by value, so a test can change the structure afterwards without
    // affecting what it compares.
    static json write(Structure& s) {
        json out;
        StructureToJson(&out).execute(s);
        return out;
    }

    // Owns the callbacks holder passed to the structures, so it has to last as long as the test
    // uses them.
    OpenStructures file;
};

// A molecule with everything the atom and bond records carry.
const json kMolecule = json::parse(R"({
  "scene": {"tag": "water", "note": "n", "created": "2026-01-01T00:00:00+0000", "scaling": {"atoms": 1.5},
            "ellipsoids": {"probability": 0.3, "colorA": [255, 0, 0, 255]}, "boxes": {"radius": 0.1},
            "surfaces": {"positiveColor": [0, 255, 0], "opacity": 0.5}, "ssao": {"intensity": 0.0},
            "vectors": {"style": 3, "headWidth": 3.0}, "visibility": {"hydrogen": false, "drawing": false},
            "imageSettings": {"width": 800, "embed": 1},
            "bgColors": [[10, 20, 30, 255], [0, 0, 0, 255]], "bgType": 2, "color": [1, 2, 3]},
  "metadata": {"_cell_length_a": "5.0", "_journal": "x"},
  "atoms": [
    {"type": 8, "xyz": [0.0, 0.0, 0.0], "color": [255, 0, 0, 255], "radius": 0.5, "style": 3, "tag": "O1",
     "oxidationState": -2, "hybrid": 5, "attH": 2, "nuclearCharge": 7.5, "elecCharge": -8.25,
     "totalCharge": -0.75, "occupancy": 0.5, "ellipsoid": [0.025], "selected": true, "hidden": true,
     "lighting": false, "flatShading": true, "note": "oxygen"},
    {"type": 1, "xyz": [0.757, 0.586, 0.0], "color": [255, 255, 255, 255], "radius": 0.2,
     "ellipsoid": [0.01, 0.02, 0.03, 0.001, 0.002, 0.003]},
    {"type": 1, "xyz": [-0.757, 0.586, 0.0], "color": [255, 255, 255, 255], "radius": 0.2}
  ],
  "bonds": [
    {"atoms": [0, 1], "style": 2, "colors": [[255, 0, 0, 255], [0, 0, 255, 255]], "radius": 0.1, "type": 2,
     "fragments": 3, "tag": "O1-H2"},
    {"atoms": [0, 2], "style": 0, "radius": 0.07, "type": 1}
  ],
  "views": [{"position": [0, 0, 10], "lookAt": [0, 0, 0], "rotation": [0, 0, 0, 1], "originRot": [0, 0, 0],
             "outlineWidth": 2, "outlineColor": [10, 20, 30], "ortho": 10, "tag": "front"},
            {"position": [0, 0, 20], "lookAt": [0, 0, 0], "rotation": [0, 0.7071068, 0, 0.7071068],
             "originRot": [1, 0, 0], "perspective": true, "fieldOfView": 45.0, "gamma": 1.5, "active": true,
             "fixAspect": true, "aspect": 1.5, "colorFilter": 3, "lineWidth": 6.0, "lineColor": [0, 0, 255, 255],
             "lineX": [0.1, 0.2], "lineY": [0.3, 0.4], "lineT": [1.0, 2.0], "lineC": [4278190335, 255]}],
  "lights": [{"position": [1, 2, 3], "color": [255, 128, 0], "enabled": false, "shininess": 12.0, "tag": "key"},
             {"position": [0, 0, 100], "color": [1.0, 1.0, 1.0]}],
  "labels": [{"xyz": [0.1, 0.2, 0.0], "text": "title", "style": 0, "fontSize": 20.0, "color": [255, 0, 0, 255],
              "pivot": [0.0, 1.0], "rotation": 45.0, "kerning": 1.5, "font": "Other"},
             {"xyz": [1, 2, 3], "text": "Cl1", "style": 1, "shift": [0.1, 0, 0], "lineSpacing": 1.25}],
  "surfaces": [{"size": [2, 2, 2], "data": [0, 1, 2, 3, 4, 5, 6, null], "xyz": [1, 1, 1], "shift": [0, 0, 0],
                "grid": [0.5, 0, 0, 0, 0.5, 0, 0, 0, 0.5], "positiveColor": [255, 255, 0], "negativeColor": [0, 255, 255],
                "isoValue": 0.02, "mode": 1, "opacity": 0.5, "lineWidth": 0.01, "lineColor": [1, 2, 3, 255],
                "repeat": [-1, 2, 0, 1, 0, 1]}],
  "vectors": [{"directon": [0, 0, 2], "xyz": [0, 0, 0], "length": -2.5, "width": 3, "lengthScale": 0,
               "headLength": 10, "headWidth": 0.5, "style": 9, "atom": 1, "color": [0, 255, 0, 255]},
              {"directon": [1, 0, 0], "xyz": [1, 1, 1], "atom": 7}],
  "axes": [{"xyz": [1.5, -0.2], "colors": [[255, 0, 0, 255], [1, 2], [0, 0, 255, 255]], "style": 1, "type": 2,
            "length": 10, "width": 0.2, "pivot": [0.25, 0.75]},
           {"xyz": [0.5, 0.5], "type": 3, "colors": [[0, 0, 0, 255], [0, 0, 0, 255]]}],
  "lines": [{"points": [[0, 0, 0], [1, 2, 3]], "width": 0.05, "color": [0, 255, 0, 255], "fragments": 4,
             "tag": "dash"},
            {"points": [[1, 1, 1], [2, 2, 2]], "width": 0.1}],
  "boxes": [{"origin": [1, 2, 3], "lengths": [2, 3, 4], "style": 1, "color": [10, 20, 30, 255], "width": 0.25},
            {}],
  "bondSettings": {"thrCov": 0.35, "minDist": 0.5, "maxDist": 4.0, "thrDative": 0.2, "thrHydrogen": 0.6,
                   "thrHBond": 0.06, "thrHBondAngle": 130.0, "thrMetallophilic": 0.3}
})");

// A periodic structure: P 21/c with two asymmetric-unit atoms.
const json kCrystal = json::parse(R"({
  "unitCell": {"dimensions": [5.0, 6.0, 7.0], "angles": [90.0, 100.0, 90.0], "spaceGroupID": 14,
               "dimensionsESD": [0.001, 0.002, 0.003], "anglesESD": [0.0, 0.01, 0.0]},
  "auAtoms": [
    {"abc": [0.1, 0.2, 0.3], "id": 2, "type": 6, "color": [0, 0, 0, 255], "radius": 0.3, "cellShift": [1, 0, 0]},
    {"abc": [0.25, 0.25, 0.25], "id": 1, "type": 8, "color": [255, 0, 0, 255], "radius": 0.3, "tag": "O1"}
  ]
})");

// The first output is the reference and not the source, because the source holds values that the
// reader clamps and members that the writer leaves out. After one pass, another read and write
// must not alter the text.
TEST_F(StructureJsonTest, RoundTripGivesTheSameText) {
    for (const json* source : {&kMolecule, &kCrystal}) {
        std::shared_ptr<Structure> first = read(*source);
        ASSERT_NE(first, nullptr);
        const json once = write(*first);
        std::shared_ptr<Structure> second = read(once);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(once.dump(), write(*second).dump());
    }
}

// Goes through the written molecule kind by kind. Where an expected number differs from kMolecule,
// the reader has clamped, dropped or replaced the value on purpose; the plain comparisons show
// what passes through unchanged.
TEST_F(StructureJsonTest, MoleculeValuesSurviveTheRoundTrip) {
    std::shared_ptr<Structure> s = read(kMolecule);
    ASSERT_NE(s, nullptr);
    const json out = write(*s);
    ASSERT_EQ(out["atoms"].size(), 3u);
    const json& o = out["atoms"][0];
    EXPECT_EQ(o["type"], 8);
    EXPECT_EQ(o["color"], json::array({255, 0, 0, 255}));
    EXPECT_EQ(o["radius"], 0.5);
    EXPECT_EQ(o["style"], 3);
    EXPECT_EQ(o["oxidationState"], -2);
    EXPECT_EQ(o["hybrid"], 5);
    EXPECT_EQ(o["attH"], 2);
    EXPECT_EQ(o["nuclearCharge"], 7.5);
    EXPECT_EQ(o["elecCharge"], -8.25);
    EXPECT_EQ(o["totalCharge"], -0.75);
    EXPECT_EQ(o["occupancy"], 0.5);
    // The number of ellipsoid values is kept: one value stays one and six stay six. They are two
    // different forms, and a list of three is rejected in MalformedBlocksFailTheRead.
    EXPECT_EQ(o["ellipsoid"].size(), 1u);
    EXPECT_EQ(o["tag"], "O1");
    EXPECT_EQ(o["note"], "oxygen");
    EXPECT_EQ(o["selected"], true);
    EXPECT_EQ(o["hidden"], true);
    EXPECT_EQ(o["lighting"], false);
    EXPECT_EQ(o["flatShading"], true);
    EXPECT_EQ(out["atoms"][1]["ellipsoid"].size(), 6u);
    // Defaults are left out.
    EXPECT_FALSE(out["atoms"][2].contains("style"));
    EXPECT_FALSE(out["atoms"][2].contains("nuclearCharge"));
    EXPECT_FALSE(out["atoms"][2].contains("hidden"));

    ASSERT_EQ(out["bonds"].size(), 2u);
    const json& b = out["bonds"][0];
    EXPECT_EQ(b["style"], 2);
    EXPECT_EQ(b["colors"], json::parse("[[255,0,0,255],[0,0,255,255]]"));
    EXPECT_EQ(b["fragments"], 3);
    EXPECT_EQ(b["type"], 2);
    EXPECT_EQ(b["tag"], "O1-H2");
    // This bond has style 0 and no colours, and none are invented for it. A bond that gives no
    // style either is written with style 1 and colours, as ReaderClampsAndDefaults shows.
    EXPECT_FALSE(out["bonds"][1].contains("colors"));

    ASSERT_EQ(out["lines"].size(), 2u);
    EXPECT_EQ(out["lines"][0]["fragments"], 4);
    EXPECT_EQ(out["lines"][0]["points"][1], json::array({1.0, 2.0, 3.0}));
    // The source has no colour for this line. White is filled in and written out, unlike the
    // line's fragments, which are left out when not given.
    EXPECT_EQ(out["lines"][1]["color"], json::array({255, 255, 255, 255}));
    EXPECT_FALSE(out["lines"][1].contains("fragments"));
    ASSERT_EQ(out["boxes"].size(), 2u);
    // The boxes are told apart by whether they have an origin, so the check does not depend on the
    // order in which they are written. The plain one comes from the empty record {}.
    std::size_t plainBoxes = 0;
    for (const json& box : out["boxes"]) {
        if (box.contains("origin")) {
            EXPECT_EQ(box["lengths"], json::array({2.0, 3.0, 4.0}));
            EXPECT_EQ(box["style"], 1);
            EXPECT_EQ(box["width"], 0.25);
        } else {
            ++plainBoxes;
            EXPECT_FALSE(box.contains("lengths"));
        }
    }
    EXPECT_EQ(plainBoxes, 1u);

    ASSERT_EQ(out["views"].size(), 2u);
    const json& front = out["views"][0];
    EXPECT_FALSE(front.contains("perspective"));
    // The extent passes through the camera's float values on its way out, so it is compared with a
    // tolerance.
    EXPECT_NEAR(front["ortho"].get<double>(), 10.0, 1e-4);
    EXPECT_EQ(front["outlineColor"], json::array({10, 20, 30}));
    EXPECT_EQ(front["tag"], "front");
    // Only the active view carries the member; the other does not get a false.
    EXPECT_FALSE(front.contains("active"));
    const json& side = out["views"][1];
    EXPECT_EQ(side["active"], true);
    EXPECT_EQ(side["fieldOfView"], 45.0);
    EXPECT_EQ(side["gamma"], 1.5);
    EXPECT_EQ(side["aspect"], 1.5);
    EXPECT_EQ(side["colorFilter"], 3);
    // 4278190335 does not fit a signed 32-bit integer, so the value has to stay unsigned from
    // reading to writing or it would come back negative.
    EXPECT_EQ(side["lineC"], json::array({4278190335u, 255}));
    EXPECT_EQ(side["lineColor"], json::array({0, 0, 255, 255}));
    ASSERT_EQ(out["lights"].size(), 2u);
    EXPECT_EQ(out["lights"][0]["enabled"], false);
    EXPECT_EQ(out["lights"][0]["color"], json::array({255, 128, 0}));
    EXPECT_EQ(out["lights"][0]["shininess"], 12.0);
    EXPECT_EQ(out["lights"][1].size(), 3u);  // position, colour and its default name

    ASSERT_EQ(out["labels"].size(), 2u);
    const json& title = out["labels"][0];
    EXPECT_EQ(title["text"], "title");
    EXPECT_EQ(title["fontSize"], 20.0);
    EXPECT_EQ(title["pivot"], json::array({0.0, 1.0}));
    EXPECT_EQ(title["rotation"], 45.0);
    EXPECT_EQ(title["font"], "Other");
    const json& cl = out["labels"][1];
    EXPECT_EQ(cl["style"], 1);
    // A label without a size or colour is written without them, while the font is filled in with
    // its default name.
    EXPECT_FALSE(cl.contains("fontSize"));
    EXPECT_FALSE(cl.contains("color"));
    EXPECT_EQ(cl["font"], "Roboto Bold");
    EXPECT_EQ(cl["lineSpacing"], 1.25);
    ASSERT_EQ(out["surfaces"].size(), 1u);
    const json& surface = out["surfaces"][0];
    // The last sample is null in the source and becomes 0. It must not be skipped, since the count
    // has to remain 2 x 2 x 2 = 8 for the surface to be read again.
    EXPECT_EQ(surface["data"][7], 0.0);
    EXPECT_EQ(surface["data"].size(), 8u);
    EXPECT_EQ(surface["grid"][4], 0.5);
    EXPECT_EQ(surface["repeat"], json::array({-1, 2, 0, 1, 0, 1}));
    EXPECT_EQ(surface["mode"], 1);
    EXPECT_EQ(surface["positiveColor"], json::array({255, 255, 0}));
    EXPECT_EQ(surface["isoValue"], 0.02);

    ASSERT_EQ(out["vectors"].size(), 2u);
    const json& arrow = out["vectors"][0];
    // A negative length is turned into its magnitude. The next values are pulled to the nearest
    // limit: width 3 to 2, lengthScale 0 to 0.1, headLength 10 to 8, headWidth 0.5 to 1 and style
    // 9 to 6.
    EXPECT_EQ(arrow["length"], 2.5);
    EXPECT_EQ(arrow["width"], 2.0);
    EXPECT_EQ(arrow["lengthScale"], 0.1);
    EXPECT_EQ(arrow["headLength"], 8.0);
    EXPECT_EQ(arrow["headWidth"], 1.0);
    EXPECT_EQ(arrow["style"], 6);
    EXPECT_EQ(arrow["atom"], 1);
    // The key is "directon" in the format. A record that uses the usual spelling instead fails to
    // read, so changing the key would make existing documents unreadable.
    EXPECT_EQ(arrow["directon"], json::array({0.0, 0.0, 2.0}));
    // Index 7 lies beyond the three atoms, so the arrow loses its link but is kept. Its length was
    // not given and becomes 1.
    EXPECT_FALSE(out["vectors"][1].contains("atom"));
    EXPECT_EQ(out["vectors"][1]["length"], 1.0);

    ASSERT_EQ(out["axes"].size(), 2u);
    const json& axes = out["axes"][0];
    // The position is limited to the range 0 to 1 in both directions: 1.5 becomes 1 and -0.2
    // becomes 0.
    EXPECT_EQ(axes["xyz"], json::array({1.0, 0.0}));
    EXPECT_EQ(axes["colors"][1], json::array({0, 255, 0, 255}));  // the malformed one kept its default
    EXPECT_EQ(axes["colors"][0], json::array({255, 0, 0, 255}));
    EXPECT_EQ(axes["type"], 2);
    // The length 10 is cut to 8, while the width 0.2 lies within its range and stays.
    EXPECT_EQ(axes["length"], 8.0);
    EXPECT_EQ(axes["width"], 0.2);
    EXPECT_EQ(axes["pivot"], json::array({0.25, 0.75}));
    // Type 3 is not accepted and falls back to the default type, which the writer leaves out.
    EXPECT_FALSE(out["axes"][1].contains("type"));
    EXPECT_EQ(out["axes"][1]["colors"][0], json::array({255, 0, 0, 255}));  // two colours are ignored

    const json& scene = out["scene"];
    EXPECT_EQ(scene["tag"], "water");
    EXPECT_EQ(scene["scaling"]["atoms"], 1.5);
    // Compares exactly with the double 0.3 although a float holding 0.3 is slightly off, so the
    // writer has to round before it stores the number.
    EXPECT_EQ(scene["ellipsoids"]["probability"], 0.3);
    EXPECT_EQ(scene["ellipsoids"]["colorA"], json::array({255, 0, 0, 255}));
    // Only the colour that was set is written; its partner is not added with a default.
    EXPECT_FALSE(scene["ellipsoids"].contains("colorB"));
    EXPECT_EQ(scene["boxes"]["radius"], 0.1);
    EXPECT_EQ(scene["surfaces"]["positiveColor"], json::array({0, 255, 0}));
    // Zero is a real setting here and must be written, not taken for a missing value.
    EXPECT_EQ(scene["ssao"]["intensity"], 0.0);
    EXPECT_EQ(scene["vectors"]["style"], 3);
    // The object lists just the kinds that are switched off; those that are visible are left out.
    EXPECT_EQ(scene["visibility"], json::parse(R"({"drawing": false, "hydrogen": false})"));
    EXPECT_EQ(scene["imageSettings"], json::parse(R"({"embed": 1, "width": 800})"));
    EXPECT_EQ(scene["bgType"], 2);
    EXPECT_EQ(scene["bgColors"][0], json::array({10, 20, 30, 255}));
    EXPECT_EQ(scene["color"], json::array({1, 2, 3}));
    EXPECT_EQ(out["metadata"]["_journal"], "x");
    EXPECT_EQ(out["bondSettings"]["thrHBondAngle"], 130.0);
    EXPECT_EQ(out["bondSettings"]["thrCov"], 0.35);
    // The metadata contains a _cell_length_a entry, but metadata does not create a unit cell.
    // Without a cell, the symmetry and asymmetric-unit sections are absent too.
    EXPECT_FALSE(out.contains("unitCell"));
    EXPECT_FALSE(out.contains("symOps"));
    EXPECT_FALSE(out.contains("auAtoms"));
}

TEST_F(StructureJsonTest, EmptyStructureWritesSceneAndBondSettingsOnly) {
    std::shared_ptr<Structure> s = newStructure();
    const json out = write(*s);
    EXPECT_TRUE(out.contains("scene"));
    // The background is written even though it was not changed, whereas scaling, also at its
    // defaults, is omitted.
    EXPECT_TRUE(out["scene"].contains("bgColors"));
    EXPECT_TRUE(out["scene"].contains("bgType"));
    EXPECT_FALSE(out["scene"].contains("scaling"));
    EXPECT_TRUE(out.contains("bondSettings"));
    for (const char* key : {"atoms", "auAtoms", "bonds", "unitCell", "symOps", "metadata"}) EXPECT_FALSE(out.contains(key)) << key;
}

// The symmetry operations are not in the source document: the reader derives them from space group
// 14, and the writer lists them.
TEST_F(StructureJsonTest, CrystalKeepsCellSymmetryAndAsymmetricUnit) {
    std::shared_ptr<Structure> s = read(kCrystal);
    ASSERT_NE(s, nullptr);
    const json out = write(*s);
    EXPECT_EQ(out["unitCell"]["spaceGroupID"], 14);
    // The sub-identifier was not given, so it must not appear in the output.
    EXPECT_FALSE(out["unitCell"].contains("spaceGroupSubID"));
    EXPECT_EQ(out["unitCell"]["angles"][1], 100.0);
    EXPECT_EQ(out["unitCell"]["dimensionsESD"][2], 0.003);
    // Space group P 21/c has four general operations.
    EXPECT_EQ(out["symOps"].size(), 4u);
    ASSERT_EQ(out["auAtoms"].size(), 2u);
    // Ids as stored, in either record order.
    std::set<int> ids;
    for (const json& a : out["auAtoms"]) ids.insert(a["id"].get<int>());
    EXPECT_EQ(ids, (std::set<int>{1, 2}));
    // Stays false if no record has a shift at all, so losing the member fails the test just as a
    // wrong value does.
    bool shifted = false;
    for (const json& a : out["auAtoms"])
        if (a.contains("cellShift")) shifted = a["cellShift"] == json::array({1, 0, 0});
    EXPECT_TRUE(shifted);
}

// The second argument is the number of decimals to keep, and negative values round by magnitude
// like positive ones.
TEST_F(StructureJsonTest, RoundingPerKey) {
    EXPECT_EQ(roundForJson(1.23456, 3), 1.235);
    EXPECT_EQ(roundForJson(1.2344, 3), 1.234);
    EXPECT_EQ(roundForJson(-1.23456, 3), -1.235);
    // The last digits show that the number goes through a float: the float nearest to 5.4307 is
    // about 5.4306998, which to eight decimals is 5.43069983.
    EXPECT_EQ(roundForJson(5.4307, 8), 5.43069983);
    // An infinite value comes back unchanged instead of being spoiled by the scaling.
    EXPECT_TRUE(std::isinf(roundForJson(INFINITY, 4)));
}

TEST_F(StructureJsonTest, ReaderClampsAndDefaults) {
    // Values here are out of range, of an unexpected type or in the wrong order, and still the
    // read must succeed. The colour "red" is passed over because it is not an array; an array of
    // the wrong length in the same place fails, as the malformed cases show.
    const json object = json::parse(R"({
      "scene": {"scaling": {"atoms": 5, "bonds": 0}, "bgType": 7, "imageSettings": {"width": 20000, "height": -3},
                "ellipsoids": {"colorA": "red"}, "visibility": {"atoms": 0}},
      "atoms": [{"type": 200, "xyz": [1, 2, 3, 4], "style": 9, "occupancy": 3.0, "radius": -1},
                {"type": -5, "xyz": [0, 0, 0]}, {"type": 6.9, "xyz": [0, 0, 1]}],
      "bonds": [{"atoms": [1.9, 0.2]}],
      "bondSettings": {"minDist": 3.0, "maxDist": 1.0, "thrHydrogen": 0.01, "thrHBond": 0.2,
                       "thrCov": 1.7, "thrDative": 0.0, "thrHBondAngle": 45.0, "thrMetallophilic": 4}
    })");
    std::shared_ptr<Structure> s = read(object);
    ASSERT_NE(s, nullptr);
    // The scales are held between 0.1 and 2, so 5 becomes 2 for atoms and 0 becomes 0.1 for bonds.
    // The background type 7 likewise drops to 5.
    EXPECT_FLOAT_EQ(s->sceneContext()->atomScale, 2.0f);
    EXPECT_FLOAT_EQ(s->sceneContext()->bondScale, 0.1f);
    EXPECT_EQ(s->sceneContext()->backgroundType, 5);
    EXPECT_EQ(s->sceneContext()->imageWidth, 16000u);
    // The height -3 has to be limited while it is still signed; converted to unsigned first, it
    // would become a huge number.
    EXPECT_EQ(s->sceneContext()->imageHeight, 0u);
    // The document says "atoms": 0, which is a number and not a boolean, so it is ignored and the
    // atoms stay visible.
    EXPECT_EQ(s->sceneContext()->visibility & 1u, 1u);
    const json out = write(*s);
    // Element numbers are held between 0 and 118: 200 becomes 118 and -5 becomes 0. The fraction
    // of 6.9 is cut off, not rounded, which gives 6.
    EXPECT_EQ(out["atoms"][0]["type"], 118);
    // A fourth coordinate is ignored, although fewer than three make the read fail.
    EXPECT_EQ(out["atoms"][0]["xyz"], json::array({1.0, 2.0, 3.0}));
    EXPECT_EQ(out["atoms"][0]["style"], 7);
    EXPECT_EQ(out["atoms"][0]["radius"], 0.0);
    EXPECT_FALSE(out["atoms"][0].contains("occupancy"));  // clamped to 1, the default
    EXPECT_EQ(out["atoms"][1]["type"], 0);
    EXPECT_EQ(out["atoms"][2]["type"], 6);
    // The indexes 1.9 and 0.2 are cut to 1 and 0, two different atoms. The record gives nothing
    // else, so the type, style, radius and colours below are the defaults.
    const json& bond = out["bonds"][0];
    EXPECT_EQ(bond["atoms"].size(), 2u);
    EXPECT_EQ(bond["type"], 1);
    EXPECT_EQ(bond["style"], 1);
    EXPECT_EQ(bond["radius"], 0.07);
    EXPECT_EQ(bond["colors"][0], json::array({255, 140, 0, 255}));
    const Scene::BondDeterminationSettings& t = *s->bondDeterminationSettings();
    // The limits arrive the wrong way round, 3 and 1, and are exchanged. The same happens to
    // thrHydrogen and thrHBond: 0.01 and 0.2 become 0.2 and 0.01.
    EXPECT_FLOAT_EQ(t.minDist, 1.0f);
    EXPECT_FLOAT_EQ(t.maxDist, 3.0f);
    EXPECT_FLOAT_EQ(t.thrHydrogen, 0.2f);
    EXPECT_FLOAT_EQ(t.thrHBond, 0.01f);
    // Single limits follow: 1.7 drops to 1, while 0 rises to 0.001 and the angle 45 to 90.
    EXPECT_FLOAT_EQ(t.thrCov, 1.0f);
    EXPECT_FLOAT_EQ(t.thrDative, 0.001f);
    EXPECT_FLOAT_EQ(t.thrHBondAngle, 90.0f);
    EXPECT_FLOAT_EQ(t.thrMetallophilic, 0.25f);  // an integer is ignored
}

// One orthographic and one perspective view, each with a stored rotation that is not of unit
// length and with settings beyond their limits. The orthographic rotation is all zeros, which must
// not stop the read.
TEST_F(StructureJsonTest, ViewProjectionAndClamps) {
    const json object = json::parse(R"({"views": [
        {"position": [0, 0, 10], "lookAt": [0, 0, 0], "rotation": [0, 0, 0, 0], "originRot": [0, 0, 0], "ortho": 1,
         "outlineWidth": 7, "gamma": 0},
        {"position": [0, 0, 10], "lookAt": [0, 0, 0], "rotation": [0, 0, 0, 2], "originRot": [0, 0, 0],
         "perspective": true, "fieldOfView": 120, "active": true}],
        "lights": [{"position": [0, 0, 1], "color": [255, 255, 255], "shininess": 0}]})");
    std::shared_ptr<Structure> s = read(object);
    ASSERT_NE(s, nullptr);
    // Only the lists are rebuilt, so the camera values checked below are those the read itself
    // left behind.
    s->entityLists.rebuildEntityLists();
    // Both lists are copied before the registry is locked, and the loop then works on the copies
    // under that lock.
    const EntityList views = s->entityLists.copy(&EntityListCache::cameras);
    const EntityList lights = s->entityLists.copy(&EntityListCache::lights);
    ASSERT_EQ(views.size(), 2u);
    std::shared_lock lock(s->registryMutex);
    int perspective = 0;
    for (std::uint32_t id : views) {
        const auto& camera = s->registry.get<Scene::CameraData>(toEntity(id));
        // The views are told apart by projection type and not by list position, and the count
        // after the loop confirms that one of each was seen.
        if (camera.projectionType == 1) {
            ++perspective;
            // The angle 120 is limited to 90, and the rotation (0, 0, 0, 2) is scaled to unit
            // length, so its last part is 1.
            EXPECT_FLOAT_EQ(camera.fieldOfView, 90.0f);
            EXPECT_FLOAT_EQ(camera.rotation[3], 1.0f);
            // The record marked active has to become the camera manager's active camera.
            EXPECT_EQ(id, s->cameraManager.activeCamera());
        } else {
            // The orthographic extent is stored as an angle: a half height of 1 seen from distance
            // 10 gives 2 x atan(1 / 10) = 11.421 degrees.
            EXPECT_NEAR(camera.fieldOfView, 11.421, 1e-3);
            // The view shows what "ortho" says without waiting for a later camera step.
            EXPECT_NEAR(camera.distance, 10.0f, 1e-4);
            EXPECT_NEAR(camera.halfHeight, 1.0f, 1e-3);
            // The outline width 7 is limited to 3, and gamma 0 is raised to 0.5.
            EXPECT_EQ(camera.outlineWidth, 3u);
            EXPECT_FLOAT_EQ(camera.gamma, 0.5f);
        }
    }
    EXPECT_EQ(perspective, 1);
    ASSERT_EQ(lights.size(), 1u);
    // The shininess 0 is raised to 1, the smallest value the reader keeps.
    EXPECT_FLOAT_EQ(s->registry.get<Scene::LightDataComponent>(toEntity(lights[0])).shininess, 1.0f);
}

// A view turned in the program and saved must reopen as it was: same turn (not its
// inverse), same distance and extent, without any later camera step.
TEST_F(StructureJsonTest, AReopenedViewShowsWhatWasSaved) {
    // The camera stands at z = 31 and looks at z = 1, so the distance to be restored is 30. The
    // target lies off the origin, so a mix-up between absolute and relative positions would show.
    const json object = json::parse(R"({"views": [{"position": [1, 2, 31], "lookAt": [1, 2, 1],
        "rotation": [0, 0, 0, 1], "originRot": [1, 2, 1], "ortho": 5.5, "active": true}]})");
    std::shared_ptr<Structure> first = read(object);
    ASSERT_NE(first, nullptr);
    // A turn of half a radian about x. An inverted turn would swap the signs of the sine terms,
    // about 0.48 each, which is far outside the tolerance used below.
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    CameraHandle turned(first.get(), first->cameraManager.activeCamera());
    turned.setRotationMatrix({1, 0, 0, 0, c, s, 0, -s, c});
    // Brings the camera's derived values in line with the new matrix before they are copied as the
    // reference.
    turned.update();
    const Scene::CameraData saved = turned.read<Scene::CameraData>([](const Scene::CameraData& d) { return d; });

    std::shared_ptr<Structure> second = read(write(*first));
    ASSERT_NE(second, nullptr);
    // No update is called on the reopened camera; calling it would hide values that the read
    // failed to set.
    CameraHandle reopened(second.get(), second->cameraManager.activeCamera());
    const Scene::CameraData back = reopened.read<Scene::CameraData>([](const Scene::CameraData& d) { return d; });
    for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(back.rotationMatrix[i], saved.rotationMatrix[i], 1e-5) << i;
    // Distance and half height are checked against the numbers in the document, and the half
    // height also against the saved camera, so both cameras being wrong in the same way would be
    // noticed.
    EXPECT_NEAR(back.distance, 30.0f, 1e-4);
    EXPECT_NEAR(back.halfHeight, 5.5f, 1e-3);
    EXPECT_NEAR(back.halfHeight, saved.halfHeight, 1e-4);
}

// A saved turn reads back as the numbers written, so reopening and saving again does not
// drift them; only a turn stored far from unit length is normalised.
TEST_F(StructureJsonTest, AStoredTurnWritesBackAsItWasRead) {
    struct Case {
        const char* name;
        std::array<float, 4> stored;
        std::array<float, 4> written;
    };
    const float half = 0.7071067690849304f;  // float nearest 1/sqrt(2), as a turned crystal saves it
    // The first two are of unit length up to float precision and must come back as stored. The
    // second has a negative last part; flipping all four signs would describe the same turn but
    // change the saved text. The third has length 2 and is divided by it.
    const Case cases[] = {
        {"quarter turn about x", {half, 0, 0, half}, {half, 0, 0, half}},
        {"crystal axes turn", {0.5f, 0.5f, 0.5f, -0.5f}, {0.5f, 0.5f, 0.5f, -0.5f}},
        {"twice unit length", {0, 0, 0, 2}, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        json object = json::parse(R"({"views": [{"position": [0, 0, 10], "lookAt": [0, 0, 0],
            "originRot": [0, 0, 0], "ortho": 5, "active": true}]})");
        // The rotation is set as floats instead of being written into the JSON text, so the
        // document carries the exact float values.
        object["views"][0]["rotation"] = c.stored;
        std::shared_ptr<Structure> first = read(object);
        ASSERT_NE(first, nullptr) << c.name;
        const json saved = write(*first)["views"][0]["rotation"];
        ASSERT_TRUE(saved.is_array() && saved.size() == 4) << c.name;
        // Compared without a tolerance, since even a difference in the last bit could add up over
        // repeated saving.
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(saved[i].get<float>(), c.written[i]) << c.name << " " << i;
    }
}

// One broken member is enough to reject the document. Most cases are otherwise complete, so that
// the failure can be traced to the member under test; when adding one, give it everything else its
// record needs.
TEST_F(StructureJsonTest, MalformedBlocksFailTheRead) {
    // Some entries are less obvious. Angles of 170 degrees each add up to 510, and three cell
    // angles must stay below 360 together. The space group 231 is past the last one, and 14.0 is
    // refused for being a float. Bonds 0-1 and 1-0 join the same pair. A surface of 65536 cubed
    // has 2^48 points, which wraps to 0 in 32 bits, so the size check needs a wider type. The
    // first view has neither "ortho" nor "perspective".
    const char* cases[] = {
        R"({"scene": 5})",
        R"({"scene": {"bgColors": [[1, 2, 3]]}})",
        R"({"scene": {"color": [10, "x", 30]}})",
        R"({"scene": {"ellipsoids": {"colorA": [1, 0, 0]}}})",
        R"({"scene": {"surfaces": {"negativeColor": [1, 0]}}})",
        R"({"metadata": {"a": 1}})",
        R"({"metadata": []})",
        R"({"unitCell": {"dimensions": [1, 2], "angles": [90, 90, 90]}})",
        R"({"unitCell": {"dimensions": [1, 2, 3], "angles": [90, 90, 90], "spaceGroupID": 231}})",
        R"({"unitCell": {"dimensions": [1, 2, 3], "angles": [90, 90, 90], "spaceGroupID": 14.0}})",
        R"({"unitCell": {"dimensions": [1, 2, 3], "angles": [90, 90, 90], "spaceGroupID": 14, "spaceGroupSubID": 100}})",
        R"({"unitCell": {"dimensions": [0, 2, 3], "angles": [90, 90, 90]}})",
        R"({"unitCell": {"dimensions": [1, 2, 3], "angles": [170, 170, 170]}})",
        R"({"unitCell": {"dimensions": [1, 2, 3], "angles": [90, 90, 90], "anglesESD": [1, "a", 2]}})",
        R"({"auAtoms": {}})",
        R"({"unitCell": {"dimensions": [5, 5, 5], "angles": [90, 90, 90], "spaceGroupID": 1},
            "auAtoms": [{"abc": [0, 0, 0], "type": 6, "id": 1}, {"abc": [0.5, 0, 0], "type": 6, "id": 1}]})",
        R"({"unitCell": {"dimensions": [5, 5, 5], "angles": [90, 90, 90], "spaceGroupID": 1},
            "auAtoms": [{"abc": [0, 0, 0], "type": 6, "id": 0}]})",
        R"({"unitCell": {"dimensions": [5, 5, 5], "angles": [90, 90, 90], "spaceGroupID": 1},
            "auAtoms": [{"abc": [0, 0, 0], "type": 6, "cellShift": [1.5, 0, 0]}]})",
        R"({"unitCell": {"dimensions": [5, 5, 5], "angles": [90, 90, 90], "spaceGroupID": 1},
            "auAtoms": [{"abc": [0, 0, 0], "type": 6, "ellipsoid": [0.02, 0.02]}]})",
        R"({"atoms": 5})",
        R"({"atoms": [{"xyz": [0, 0, 0]}]})",
        R"({"atoms": [{"type": 6, "xyz": [1, 2]}]})",
        R"({"atoms": [{"type": 6, "xyz": [1, "a", 3]}]})",
        R"({"atoms": [{"type": 6, "xyz": [0, 0, 0], "color": [255, 0, 0]}]})",
        R"({"atoms": [{"type": 6, "xyz": [0, 0, 0], "ellipsoid": []}]})",
        R"({"atoms": [{"type": 6, "xyz": [0, 0, 0], "ellipsoid": [1, 2, 3]}]})",
        R"({"atoms": [7]})",
        R"({"bonds": [{"atoms": [0, 1]}]})",
        R"({"atoms": [{"type": 6, "xyz": [0, 0, 0]}, {"type": 6, "xyz": [1, 0, 0]}], "bonds": {}})",
        R"({"atoms": [{"type": 6, "xyz": [0, 0, 0]}, {"type": 6, "xyz": [1, 0, 0]}], "bonds": [{"atoms": [0, 0]}]})",
        R"({"atoms": [{"type": 6, "xyz": [0, 0, 0]}, {"type": 6, "xyz": [1, 0, 0]}], "bonds": [{"atoms": [0, 5]}]})",
        R"({"atoms": [{"type": 6, "xyz": [0, 0, 0]}, {"type": 6, "xyz": [1, 0, 0]}], "bonds": [{"atoms": [0, 1, 2]}]})",
        R"({"atoms": [{"type": 6, "xyz": [0, 0, 0]}, {"type": 6, "xyz": [1, 0, 0]}],
            "bonds": [{"atoms": [0, 1]}, {"atoms": [1, 0]}]})",
        R"({"atoms": [{"type": 6, "xyz": [0, 0, 0]}, {"type": 6, "xyz": [1, 0, 0]}],
            "bonds": [{"atoms": [0, 1], "colors": [[255, 0, 0, 255], [0, 0]]}]})",
        R"({"bondSettings": []})",
        R"({"lines": [{"points": [[0, 0, 0], [1, 1, 1], [2, 2, 2]], "width": 0.1}]})",
        R"({"lines": [{"points": [[0, 0, 0], [1, 1, 1]]}]})",
        R"({"lines": [{"points": [[0, 0, 0], [1, 1, 1]], "width": 0.1, "color": "red"}]})",
        R"({"boxes": [{"lengths": [2, 2]}]})",
        R"({"boxes": [{"origin": "x"}]})",
        R"({"boxes": 1})",
        R"({"views": [{"position": [0, 0, 1], "lookAt": [0, 0, 0], "rotation": [0, 0, 0, 1], "originRot": [0, 0, 0]}]})",
        R"({"views": [{"position": [0, 0, 1], "lookAt": [0, 0, 0], "rotation": [0, 0, 1], "originRot": [0, 0, 0], "ortho": 1}]})",
        R"({"views": [{"position": [0, 0, 1], "lookAt": [0, 0, 0], "rotation": [0, 0, 0, 1], "originRot": [0, 0, 0], "ortho": 1,
                       "lineX": [1, 2, 3], "lineY": [1, 2, 3], "lineT": [1, 2, 3], "lineC": [1, 2]}]})",
        R"({"lights": [{"position": [0, 0, 1]}]})",
        R"({"vectors": [{"direction": [0, 0, 1], "xyz": [0, 0, 0]}]})",
        R"({"vectors": [{"directon": [0, 0, 1]}]})",
        R"({"vectors": {}})",
        R"({"axes": {}})",
        R"({"axes": [5]})",
        R"({"labels": [{"xyz": [0, 0, 0]}]})",
        R"({"labels": [{"xyz": [0, 0], "text": "a"}]})",
        R"({"surfaces": [{"size": [1, 5, 5], "data": []}]})",
        R"({"surfaces": [{"size": [2, 2, 2], "data": [1, 2, 3, 4, 5, 6, 7]}]})",
        R"({"surfaces": [{"size": [2, 2, 2], "data": [1, 2, 3, 4, 5, 6, 7, "x"]}]})",
        R"({"surfaces": [{"size": [2, 2, 2], "data": [1, 2, 3, 4, 5, 6, 7, 8], "grid": [1, 0, 0, 0, 1, 0, 0, 0, "z"]}]})",
        R"({"surfaces": [{"size": [65536, 65536, 65536], "data": [1, 2, 3, 4, 5, 6, 7, 8]}]})",
        R"({"surfaces": [{"size": [2, 2, 2], "data": [1, 2, 3, 4, 5, 6, 7, 8], "positiveColor": [1, 2]}]})",
        R"({"lights": [{"position": [0, 0], "color": [1, 1, 1]}]})",
    };
    // Each text is read into a structure of its own, so whatever a failed read leaves half built
    // cannot affect the next case. The text is printed with a failure because the cases have no
    // names.
    for (const char* text : cases) EXPECT_EQ(read(json::parse(text)), nullptr) << text;
}

// The counterpart of the malformed cases: shapes that look wrong but must still load.
TEST_F(StructureJsonTest, ToleratedShapes) {
    // The line between the two tables can be fine. A grid of three numbers is ignored, while a
    // grid of nine with a string in it fails. An ellipsoid that is a string is ignored, an empty
    // array is not. One bond colour is accepted, but a pair with a short second colour is
    // rejected. An atom may carry "symOp" without a cell as long as it has "xyz", and a root that
    // is an array reads as an empty structure.
    const char* cases[] = {
        R"({"metadata": {}})",
        R"({"scene": {"color": [10, 20, 30, 40], "visibility": {"atoms": 0}, "bgType": 2.0}})",
        R"({"unitCell": {"dimensions": [1, 2, 3, 4], "angles": [90, 90, 90]}})",
        R"({"unitCell": {"dimensions": [5, 5, 5], "angles": [90, 90, 90], "spaceGroupID": -5, "spaceGroupSubID": 1}})",
        R"({"atoms": [{"type": 6, "xyz": [0, 0, 0], "ellipsoid": "x"}], "bonds": []})",
        R"({"atoms": [{"type": 6, "xyz": [0, 0, 0], "ellipsoid": [0]}, {"type": 6, "xyz": [1, 0, 0]}],
            "bonds": [{"atoms": [0, 1], "colors": [[255, 0, 0, 255]]}]})",
        R"({"atoms": [{"type": 6, "symOp": 3, "xyz": [0, 0, 0]}]})",
        R"([1, 2, 3])",
        R"({"surfaces": [{"size": [2, 2, 2], "data": [1, 2, 3, 4, 5, 6, 7, 8], "grid": [1, 0, 0], "repeat": [1, 2]}]})",
        R"({"labels": [{"xyz": [0, 0, 0], "text": "a", "style": 7, "color": "red", "pivot": [1]}]})",
    };
    // Asks just for success; what becomes of the ignored members is not checked here.
    for (const char* text : cases) EXPECT_NE(read(json::parse(text)), nullptr) << text;
}

// An atom of a crystal can be given by a symmetry operation and the id of an asymmetric-unit atom
// instead of by Cartesian coordinates.
TEST_F(StructureJsonTest, SymmetryFormChecksTheOperatorIndex) {
    // Works on a copy, because kCrystal is shared with other tests and constant.
    json object = kCrystal;
    // Space group 14 has four operations, numbered from 0 to 3, so 4 is the first index out of
    // range.
    object["atoms"] = json::parse(R"([{"type": 6, "symOp": 4, "abc": [0.1, 0.2, 0.3], "idAU": 2}])");
    EXPECT_EQ(read(object), nullptr);
    // x, -y+1/2, z+1/2 of the asymmetric-unit atom 2 at (0.1, 0.2, 0.3).
    object["atoms"][0]["symOp"] = 3;
    // The position matches the operation: -0.2 + 0.5 = 0.3 and 0.3 + 0.5 = 0.8, with x unchanged.
    object["atoms"][0]["abc"] = json::array({0.1, 0.3, 0.8});
    std::shared_ptr<Structure> s = read(object);
    ASSERT_NE(s, nullptr);
    const json out = write(*s);
    ASSERT_EQ(out["atoms"].size(), 1u);
    EXPECT_EQ(out["atoms"][0]["symOp"], 3);
    // "idAU" holds the stored id of the asymmetric-unit atom and not its place in the list; the
    // atom with id 2 comes first in kCrystal.
    EXPECT_EQ(out["atoms"][0]["idAU"], 2);
    // The writer keeps the symmetry form and does not add Cartesian coordinates beside it.
    EXPECT_FALSE(out["atoms"][0].contains("xyz"));
}

TEST_F(StructureJsonTest, WriterSkipsASecondBondBetweenTheSamePair) {
    std::shared_ptr<Structure> s = newStructure();
    AtomHandle a = s->atomManager.create(6, {0, 0, 0}, "C1");
    AtomHandle b = s->atomManager.create(6, {1.5, 0, 0}, "C2");
    s->bondManager.create(a.entity, b.entity, 1, BondCreateMode::Plain);
    // The same two atoms in the opposite order, so a check for repeats has to ignore direction.
    s->bondManager.create(b.entity, a.entity, 1, BondCreateMode::Plain);
    const json out = write(*s);
    ASSERT_TRUE(out.contains("bonds"));
    EXPECT_EQ(out["bonds"].size(), 1u);
    // The reader refuses a document with two bonds between one pair, so writing both would produce
    // a file that cannot be opened again.
    EXPECT_NE(read(out), nullptr);
}

}  // namespace

TEST_F(StructureJsonTest, CellAlignedAxesTakeTheirArrowsFromTheCellOnReading) {
    // The lengths and angles are all different and none is a right angle, so the direct,
    // reciprocal and Cartesian arrows point in different directions and cannot be mistaken for one
    // another.
    const json document = json::parse(R"({
      "unitCell": {"dimensions": [5, 7, 9], "angles": [80, 100, 110], "spaceGroupID": 1},
      "axes": [{"type": 1}, {"type": 2}, {"type": 0}]})");
    std::shared_ptr<Structure> s = read(document);
    ASSERT_NE(s, nullptr);
    // Fills the entity lists, from which the three axes are then taken.
    updateStructure(*s);
    std::vector<std::uint32_t> axes = s->entityLists.copy(&EntityListCache::axes);
    ASSERT_EQ(axes.size(), 3u);
    // Orders the entities by the low 24 bits of their ids and disregards the bits above. The cases
    // below are matched by position, so this order has to be that of the records in the document.
    std::sort(axes.begin(), axes.end(), [](std::uint32_t a, std::uint32_t b) { return (a & 0xFFFFFFu) < (b & 0xFFFFFFu); });
    const Scene::UnitCellContext& cell = *s->unitCellContext();
    // A default component holds the Cartesian arrows, which serve as the reference for the last
    // case.
    const Scene::AxesRotationsComponent defaults;
    struct Case {
        const char* name;
        std::uint8_t type;
        const std::array<double, 9>* directions;  // null: the Cartesian arrows
    };
    // Listed in the order of the "axes" records, type 1, 2 and 0; the type check in the loop would
    // reveal a mismatch.
    const Case cases[] = {{"direct", 1, &cell.axisDirections},
                          {"reciprocal", 2, &cell.reciprocalDirections},
                          {"Cartesian", 0, nullptr}};
    for (std::size_t i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        const ecs::Entity e = toEntity(axes[i]);
        EXPECT_EQ(s->registry.get<Scene::AxesTypeComponent>(e).coordinateSystem, c.type) << c.name;
        const Scene::AxesRotationsComponent& r = s->registry.get<Scene::AxesRotationsComponent>(e);
        for (std::size_t k = 0; k < 3; ++k) {
            // Turning the z unit vector by an arrow's rotation gives the direction in which that
            // arrow points.
            const Scene::Vec3f tip = Scene::multiply(r.rotations[k], Scene::Vec3f{0, 0, 1});
            // The nine cell directions are three vectors in a row, so arrow k uses entries 3k to
            // 3k + 2; arrow 1, for example, takes entries 3, 4 and 5. They are doubles and are
            // narrowed to match the float rotations.
            const Scene::Vec3f expected = c.directions == nullptr
                                              ? Scene::multiply(defaults.rotations[k], Scene::Vec3f{0, 0, 1})
                                              : Scene::Vec3f{static_cast<float>((*c.directions)[3 * k]),
                                                             static_cast<float>((*c.directions)[3 * k + 1]),
                                                             static_cast<float>((*c.directions)[3 * k + 2])};
            // The directions are compared by component, so an arrow pointing the opposite way
            // fails as well.
            for (std::size_t j = 0; j < 3; ++j) EXPECT_NEAR(tip[j], expected[j], 1e-5f) << c.name << " arrow " << k;
        }
    }
}
