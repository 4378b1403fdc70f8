#pragma once

#include "ui/settings/SettingsPage.h"
#include "ui/settings/SettingsServices.h"

#include <memory>
#include <string>

// "Bond Valence Parameters": the state of the program-wide parameter table
// (BvsParameterTable, "BVS.json"), the import of a parameter CIF file and the clearing
// of the table. Its buttons act at once; it is never modified, so OK, Apply and Cancel
// do not concern it.
class BondValenceParametersSettingsPage final : public SettingsPage {
public:
    explicit BondValenceParametersSettingsPage(const SettingsServices& services);

    std::string_view name() const override { return "Bond Valence Parameters"; }
    std::string_view category() const override { return "Chemistry"; }
    void draw() override;
    void load() override {}
    void apply() override {}
    void revert() override {}
    bool isModified() const override { return false; }

    // "12 BVS parameters found", or "No reference data loaded" for an empty table.
    static std::string statusText();
    void requestImport();
    // The dialog's answer: the file's parameters into the table, then "BVS.json"
    // written. A file without usable parameters changes nothing and is named.
    void importParameters(const std::string& path);
    // Empties the table and writes it.
    void clearParameters();

private:
    void save();

    const SettingsServices& services_;
    std::string linkLabel_;
    std::string linkUrl_;
    std::shared_ptr<BondValenceParametersSettingsPage*> self_ =
        std::make_shared<BondValenceParametersSettingsPage*>(this);
};
