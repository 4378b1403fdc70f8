#pragma once

#include "ui/dialogs/ImGuiLayerDialog.h"

#include <array>
#include <string_view>

// "Import Structure from COD": takes the number of an entry of the database and asks for
// it with ImportStructureFromCodEvent, whose listener downloads its CIF and opens it as a
// new file. The field takes digits only, at most eight; Open stays disabled until the
// field holds a COD number.
class ImGuiLayerImportFromCod : public ImGuiLayerDialog {
public:
    static constexpr const char* kTitle = "Import Structure from COD";
    static constexpr const char* kIdSuffix = "###ImportFromCOD";

    explicit ImGuiLayerImportFromCod(LayerStack* stack);

    std::string_view number() const { return number_.data(); }
    // As typing would: characters other than digits are dropped, the rest cut to eight.
    void setNumber(std::string_view text);

    // The field's filter: digits pass, anything else is refused.
    static bool acceptsCharacter(unsigned int c) { return c >= '0' && c <= '9'; }

private:
    void drawContent();
    void accept();

    std::array<char, 9> number_{};
    bool focusField_ = true; // the field takes the keys from the first frame on
};
