#pragma once

#include "scene/reference/BondDesigns.h"
#include "ui/settings/SettingsPage.h"
#include "ui/settings/SettingsServices.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// "Bond Design Rules": the ordered rules that style bonds between atoms of given kinds
// (BondDesigns, kept in "BondDesigns.json"), a list on the left and an editor of the
// selected rule on the right, with export to and import from ".vbdf" files.
class BondDesignRulesSettingsPage final : public SettingsPage {
public:
    struct RuleList {
        std::vector<BondDesignRule> rules;
        std::int32_t selected = -1; // -1: none
    };

    explicit BondDesignRulesSettingsPage(const SettingsServices& services) : services_(services) {}

    std::string_view name() const override { return "Bond Design Rules"; }
    std::string_view category() const override { return "Appearance"; }
    void draw() override;
    void load() override;
    // Replaces the live list by the edited one sorted by priority, stably, since the
    // first matching rule wins; then writes "BondDesigns.json".
    void apply() override;
    void revert() override { edited_ = saved_; }
    // The selection does not count, nor an edit the file form does not keep.
    bool isModified() const override;

    // The list panel's buttons.
    void addRule();
    void removeSelectedRule();

    void requestImport();
    void requestExport();
    // A read file's rules in place of the edited list, or its problem told (the list unchanged).
    void takeImport(const std::string& problem, std::vector<BondDesignRule> rules);
    std::string exportText() const;

    RuleList& edited() { return edited_; }
    const RuleList& saved() const { return saved_; }

private:
    void drawList(float width, float height);
    void drawEditor(BondDesignRule& rule, float labelColumn);

    const SettingsServices& services_;
    RuleList saved_;
    RuleList edited_;
    // The lists isModified last compared in the file's form, and what it found: the
    // window asks every frame, and writing out an imported list of many rules takes long.
    mutable std::vector<BondDesignRule> comparedEdited_;
    mutable std::vector<BondDesignRule> comparedSaved_;
    mutable bool modified_ = false;
    std::shared_ptr<BondDesignRulesSettingsPage*> self_ = std::make_shared<BondDesignRulesSettingsPage*>(this);
};
