#pragma once

#include "ui/shell/NumberInputs.h"

#include <imgui.h>

#include <array>
#include <memory>
#include <type_traits>

class ImGuiLayerDialog;
class Structure;
class StructureList;

// The label-and-field rows the tool dialogs share: a label column of a third of the
// content width, the field starting after it and filling the rest.
struct DialogForm {
    float labelWidth = 0.0f;
    float fieldX = 0.0f;      // window-local
    float fieldWidth = 0.0f;

    // From the dialog's available size, as written at the top of the window.
    static DialogForm of(ImVec2 available);
    // Aligns to the frame padding, draws the label (with its tooltip when one is given),
    // moves to the field's column and sets the next item's width to the field's.
    void label(const char* text, const char* tooltip = nullptr) const;
};

// Create Box and Fill Cell Range: a label column and two columns of fields, a third of
// the content width each, three rows of a label and one field in each column.
struct PairColumns {
    float width = 0.0f;
    float first = 0.0f;   // window-local x of column 1
    float second = 0.0f;  // of column 2

    static PairColumns of(ImVec2 available);
    void header(const char* firstTitle, const char* secondTitle) const;
    // Fields of step 0.25, fast step 1.0, format "%.3f", no clamping.
    template <class T>
    void rows(const char* const (&labels)[3], const char* const (&firstIds)[3], std::array<T, 3>& firstValues,
              const char* const (&secondIds)[3], std::array<T, 3>& secondValues) const {
        static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>);
        constexpr ImGuiDataType type = std::is_same_v<T, float> ? ImGuiDataType_Float : ImGuiDataType_Double;
        const T step = T(0.25), fastStep = T(1.0);
        ImGui::PushItemWidth(width);
        for (std::size_t i = 0; i < 3; ++i) {
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(labels[i]);
            ImGui::SameLine(first);
            inputScalar(firstIds[i], type, &firstValues[i], &step, &fastStep, "%.3f");
            ImGui::SameLine(second);
            inputScalar(secondIds[i], type, &secondValues[i], &step, &fastStep, "%.3f");
        }
        ImGui::PopItemWidth();
    }
};

// The fixed size W × UI scale by N rows and M pixels, as every tool dialog sizes itself.
void setDialogSize(ImGuiLayerDialog& dialog, float width, float rows, float extra);

// The list the dialogs read the current structure from: the given one, else the
// application's (null without either).
StructureList* dialogStructures(StructureList* given);
std::shared_ptr<Structure> currentStructureOf(StructureList* structures);
