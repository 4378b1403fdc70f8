#pragma once

#include "ui/settings/DesignFiles.h"
#include "ui/settings/SettingsPage.h"
#include "ui/settings/SettingsServices.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// "Atom Designs": the user's colour and display radius of each element, kept as the
// overrides of AtomicData (settings groups "AtomColors" and "AtomRadii"), and their
// export to and import from atom design files (".vadf").
class AtomDesignsSettingsPage final : public SettingsPage {
public:
    explicit AtomDesignsSettingsPage(const SettingsServices& services) : services_(services) {}

    std::string_view name() const override { return "Atom Designs"; }
    std::string_view category() const override { return "Appearance"; }
    void draw() override;
    void load() override;
    // Rebuilds both override maps from the flags (radii rounded to 5 decimals) and writes
    // the two settings groups.
    void apply() override;
    void revert() override { edited_ = saved_; }
    bool isModified() const override { return !(edited_ == saved_); }

    // The widgets' rules: clearing a box gives the element its built-in value back; a
    // radius is kept in [0, 10000] Å.
    void setCustomColor(std::uint8_t z, bool custom);
    void setCustomRadius(std::uint8_t z, bool custom);
    void setRadius(std::uint8_t z, float radius);
    void setColor(std::uint8_t z, const std::array<float, 3>& color) { edited_[z & 0x7F].color = color; }

    // The buttons: the dialog requests and what they read and write. The import reads the
    // file away from the GUI thread; its answer reaches this page only while it lives.
    void requestImport();
    void requestExport();
    // A read file's designs into the edits, or its problem told (the edits unchanged).
    void takeImport(const std::string& problem, const AtomDesignChanges& changes);
    std::string exportText() const { return atomDesignFileText(edited_); }

    const AtomDesignTable& edited() const { return edited_; }
    const AtomDesignTable& saved() const { return saved_; }

private:
    void drawRow(std::uint8_t z);

    const SettingsServices& services_;
    AtomDesignTable saved_{};
    AtomDesignTable edited_{};
    // The dialog's answer holds a weak reference: a page closed meanwhile drops it.
    std::shared_ptr<AtomDesignsSettingsPage*> self_ = std::make_shared<AtomDesignsSettingsPage*>(this);
};
