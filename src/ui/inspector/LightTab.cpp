/*
 * Builds the property page of a light source and performs the writes behind it. Each value row
 * reads the light's component afresh when drawn, lets the widget edit that local copy, and hands a
 * changed value to a change function, which stores it and marks the row edited. The commit then
 * merges a refresh request for the light, while the restore callback writes back the value
 * captured earlier in savedValue. The scalar fields share one table, which supplies both the
 * slider limits and the clamp applied on writing.
 */
#include "ui/inspector/LightTab.h"

#include "scene/components/ObjectComponents.h"
#include "ui/inspector/ObjectTabRows.h"
#include "ui/shell/VectorInputs.h"

#include <algorithm>
#include <cmath>

using namespace objtab;

namespace {

// One scalar field of the light. The pointer to member lets a single set of callbacks read and
// write whichever float the entry names.
struct FloatField {
    LightField field;
    const char* label;
    const char* id;
    const char* inputId;
    const char* widgetId;
    const char* tooltip;
    float low, high;
    const char* format;
    float Scene::LightDataComponent::* member;
};

// The entries must stand in the order of the LightField enumerators, because fieldOf uses the
// enumerator's value as the index: Shininess is 4 and so picks the fifth entry, with the range 1
// to 256. The rows are also added to the page in this order.
const FloatField kFloatFields[] = {
    {LightField::Intensity, "Intensity", "objIntensity", "inputIntensity", "##intensity",
     "The intensity of the light source.", 0.0f, 3.0f, "%.3f", &Scene::LightDataComponent::intensity},
    {LightField::Ambient, "Ambient", "objAmbient", "inputAmbient", "##ambient", "The ambient of the light source.", 0.0f,
     3.0f, "%.3f", &Scene::LightDataComponent::ambient},
    {LightField::Diffuse, "Diffuse", "objDiffuse", "inputDiffuse", "##diffuse", "The diffuse of the light source.", 0.0f,
     3.0f, "%.3f", &Scene::LightDataComponent::diffuse},
    {LightField::Specular, "Specular", "objSpecular", "inputSpecular", "##specular",
     "The specular of the light source.", 0.0f, 3.0f, "%.3f", &Scene::LightDataComponent::specular},
    {LightField::Shininess, "Shininess", "objShininess", "inputShininess", "##shininess",
     "The shininess of the light source.", 1.0f, 256.0f, "%.1f", &Scene::LightDataComponent::shininess},
};

// The index is not checked, so a new enumerator needs its own table entry before it is used here.
const FloatField& fieldOf(LightField field) { return kFloatFields[static_cast<int>(field)]; }

// Returns a copy, so a widget can change it without touching the scene. An entity that has no
// light component reads as a default one.
Scene::LightDataComponent readLight(Structure& s, std::uint32_t e) {
    return readComponent<Scene::LightDataComponent>(s, e, [](const auto* c) { return c ? *c : Scene::LightDataComponent{}; });
}

// The commit of every row: the light's render data refreshes from the request; any bits
// already pending stay.
template <class Row>
void requestRefresh(Row&, Structure& s, std::uint32_t e) {
    mergeUpdateRequest(s, e, 1);
}

} // namespace

float clampedLightValue(LightField field, float value) {
    const FloatField& f = fieldOf(field);
    // NaN is tested first because std::clamp compares with it, finds every comparison false and
    // hands it back. An intensity of 5 becomes 3, and a NaN shininess becomes 1.
    return std::isnan(value) ? f.low : std::clamp(value, f.low, f.high);
}

void changeLightValue(PropertyRow& row, Structure& s, std::uint32_t light, LightField field, float value) {
    // The slider's limits are not enough on their own: ImGui lets a value typed with Ctrl+Click go
    // past them unless told to clamp.
    const float stored = clampedLightValue(field, value);
    writeComponent<Scene::LightDataComponent>(s, light, [&](auto& c) { c.*(fieldOf(field).member) = stored; });
    markEdited(row);
}

void changeLightColor(PropertyRow& row, Structure& s, std::uint32_t light, const Scene::ColorRGB& color) {
    writeComponent<Scene::LightDataComponent>(s, light, [&](auto& c) { c.color = color; });
    markEdited(row);
}

void changeLightPosition(PropertyRow& row, Structure& s, std::uint32_t light, const Scene::Vec3f& position) {
    writeComponent<Scene::LightDataComponent>(s, light, [&](auto& c) { c.position = position; });
    markEdited(row);
}

LightEntityTab::LightEntityTab() : EntityTab("Properties", EntityTabKind::Light, "LightEntityTab") {
    listTitle = "List of Lights";
    showEntityList = true;
    addSection("General", 32);
    addRow(std::make_unique<TextPropertyRow>(nameRowPrototype()));
    addRow(std::make_unique<TextPropertyRow>(noteRowPrototype()));
    addSection("Style", 32);
    using ColorRow = ValuePropertyRow<Scene::ColorRGB>;
    // The four callbacks run from capture to restore: the first fills savedValue, the second draws
    // and edits, the third commits, the fourth writes savedValue back.
    addRow(std::make_unique<ColorRow>(
        "Color", "objColor", [](ColorRow& row, Structure& s, std::uint32_t e) { row.savedValue = readLight(s, e).color; },
        [](ColorRow& row, Structure& s, std::uint32_t e) {
            Scene::ColorRGB color = readLight(s, e).color;
            // ColorEdit3 returns true only in a frame where the colour changed, so an idle row
            // writes nothing.
            if (ImGui::ColorEdit3("##color", color.data(),
                                  ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoSidePreview))
                changeLightColor(row, s, e, color);
        },
        requestRefresh<ColorRow>,
        [](ColorRow& row, Structure& s, std::uint32_t e) {
            writeComponent<Scene::LightDataComponent>(s, e, [&](auto& c) { c.color = row.savedValue; });
            // The restore sets the dirty flag itself instead of going through changeLightColor and
            // its markEdited call.
            row.dirty = true;
        },
        "The color of the light source.", "inputColor", true, true, false));
    using PositionRow = ValuePropertyRow<Scene::Vec3f>;
    addRow(std::make_unique<PositionRow>(
        "Position", "objPosition3D",
        [](PositionRow& row, Structure& s, std::uint32_t e) { row.savedValue = readLight(s, e).position; },
        [](PositionRow& row, Structure& s, std::uint32_t e) {
            Scene::Vec3f position = readLight(s, e).position;
            if (inputVector3f("vecPosition3D", position.data(),
                              ImGui::GetContentRegionAvail().x - rowButtonColumnWidth(kUndoGlyph), "%g", 0,
                              "The spatial X position of the light source.",
                              "The spatial Y position of the light source.",
                              "The spatial Z position of the light source."))
                changeLightPosition(row, s, e, position);
        },
        requestRefresh<PositionRow>,
        [](PositionRow& row, Structure& s, std::uint32_t e) {
            writeComponent<Scene::LightDataComponent>(s, e, [&](auto& c) { c.position = row.savedValue; });
            row.dirty = true;
        },
        "The spatial position of the light source.", "inputPosition3D", true, true, false));
    using FloatRow = ValuePropertyRow<float>;
    for (const FloatField& f : kFloatFields) {
        // The callbacks outlive this loop, so they capture a pointer to the table entry by value;
        // the table has static storage and the pointer stays valid.
        const FloatField* field = &f;
        addRow(std::make_unique<FloatRow>(
            f.label, f.id,
            [field](FloatRow& row, Structure& s, std::uint32_t e) { row.savedValue = readLight(s, e).*(field->member); },
            [field](FloatRow& row, Structure& s, std::uint32_t e) {
                float value = readLight(s, e).*(field->member);
                // On a logarithmic scale the middle of the 1 to 256 slider is 16 rather than about
                // 128, which leaves finer control over low values. It suits this field because its
                // range starts above zero.
                const ImGuiSliderFlags flags =
                    field->field == LightField::Shininess ? ImGuiSliderFlags_Logarithmic : ImGuiSliderFlags_None;
                if (ImGui::SliderFloat(field->widgetId, &value, field->low, field->high, field->format, flags))
                    changeLightValue(row, s, e, field->field, value);
            },
            requestRefresh<FloatRow>,
            [field](FloatRow& row, Structure& s, std::uint32_t e) {
                // The saved value passes through the same clamp as an edit, so a light that held
                // an intensity of 4 gets 3 back.
                const float value = clampedLightValue(field->field, row.savedValue);
                writeComponent<Scene::LightDataComponent>(s, e, [&](auto& c) { c.*(field->member) = value; });
                row.dirty = true;
            },
            f.tooltip, f.inputId, true, true, false));
    }
}
