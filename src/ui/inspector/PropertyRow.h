#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class Structure;

// One line of an Inspector tab: a bold label with its tooltip, the value widget the tab
// supplies, and at the right edge an undo button or a read-only marker. The row only
// sequences its callbacks and keeps its flags; the callbacks read and write the document
// and take the structure's locks their own accesses need. GUI thread only.
class PropertyRow {
public:
    PropertyRow(std::string_view label, std::string_view id, std::string_view tooltip, std::string_view inputId,
                bool visible, bool loaded);
    PropertyRow(const PropertyRow&) = default;
    PropertyRow& operator=(const PropertyRow&) = default;
    virtual ~PropertyRow() = default;

    virtual void load(Structure& structure, std::uint32_t entity) = 0;
    virtual void draw(Structure& structure, std::uint32_t entity) = 0;
    // True when the row was dirty and its commit callback ran.
    virtual bool commit(Structure& structure, std::uint32_t entity) = 0;

    std::string label;
    std::string id;
    std::string tooltip;
    std::string inputId;
    bool visible;
    bool loaded;
    bool modified = false;
    bool dirty = false;
    bool undoable = true;
    bool clearable = false;
    bool readOnly = false;
    bool alwaysDraw = false;
    // The kind of undo entry (a SnapshotKind) that records its commit; 0 the whole scene.
    std::uint16_t undoKind = 0;
};

// The width kept free at a row's right edge for one icon button: the glyph rounded up,
// the frame padding on both sides and one item spacing.
float rowButtonColumnWidth(const char* glyph);
inline constexpr const char* kUndoGlyph = "\uf112";
inline constexpr const char* kClearGlyph = "\uf014";

// The start of every row: the bold label (with its tooltip) and the value column at 35 %
// of the width available at the row's start, or after the window's widest label of the
// last frame where that is wider (at most 60 %), so that a label is not covered. Where
// that leaves too little room for a switch and a whole number, the value goes on the next
// line, under the label, over the whole width.
void drawRowLabel(const PropertyRow& row);

// A row over a saved value of type T (a plain value type); all behaviour lives in the
// four callbacks the tab supplies. An edit is written by onDraw, which sets modified
// and, when the change needs its commit step, dirty.
template <class T>
class ValuePropertyRow final : public PropertyRow {
public:
    using Callback = std::function<void(ValuePropertyRow&, Structure&, std::uint32_t)>;

    ValuePropertyRow(std::string_view label, std::string_view id, Callback onLoad, Callback onDraw,
                     Callback onCommit, Callback onRevert, std::string_view tooltip, std::string_view inputId,
                     bool visible, bool loaded, bool readOnly)
        : PropertyRow(label, id, tooltip, inputId, visible, loaded), savedValue{}, onLoad(std::move(onLoad)),
          onDraw(std::move(onDraw)), onCommit(std::move(onCommit)), onRevert(std::move(onRevert)) {
        this->readOnly = readOnly;
    }

    void load(Structure& structure, std::uint32_t entity) override {
        loaded = true;
        modified = false;
        dirty = false;
        onLoad(*this, structure, entity);
    }
    void draw(Structure& structure, std::uint32_t entity) override;
    bool commit(Structure& structure, std::uint32_t entity) override {
        if (!dirty) return false;
        dirty = false;
        onCommit(*this, structure, entity);
        return true;
    }
    // The undo button's action: the loaded value back, the commit of this frame passing
    // it on.
    void revert(Structure& structure, std::uint32_t entity) {
        onRevert(*this, structure, entity);
        modified = false;
    }

    T savedValue;
    Callback onLoad;
    Callback onDraw;
    Callback onCommit;
    Callback onRevert;
};

// Draws the undo column of a value row after its widget; shared by every T.
void drawValueRowEnd(PropertyRow& row, const std::function<void()>& revert);
void beginValueRow(PropertyRow& row);

template <class T>
void ValuePropertyRow<T>::draw(Structure& structure, std::uint32_t entity) {
    if (!visible && alwaysDraw) {
        onDraw(*this, structure, entity);
        return;
    }
    beginValueRow(*this);
    onDraw(*this, structure, entity);
    drawValueRowEnd(*this, [this, &structure, entity] { revert(structure, entity); });
}

// Bits of the flags a text row is built with.
namespace TextRowFlags {
constexpr std::uint32_t Visible = 1;
constexpr std::uint32_t Loaded = 2;
constexpr std::uint32_t ReadOnly = 4;
constexpr std::uint32_t Undoable = 8;
constexpr std::uint32_t Clearable = 16;
} // namespace TextRowFlags

// A row showing or editing one text of an entity, with an optional Clear button.
class TextPropertyRow final : public PropertyRow {
public:
    using Callback = std::function<void(TextPropertyRow&, Structure&, std::uint32_t)>;

    TextPropertyRow(std::string_view label, std::string_view id, Callback onLoad, Callback onDraw, Callback onCommit,
                    Callback onRevert, Callback onClear, std::string_view tooltip, std::string_view inputId,
                    std::uint32_t flags);
    TextPropertyRow(const TextPropertyRow&) = default;

    void load(Structure& structure, std::uint32_t entity) override;
    void draw(Structure& structure, std::uint32_t entity) override;
    bool commit(Structure& structure, std::uint32_t entity) override;
    // The Undo and Clear buttons' actions.
    void revert(Structure& structure, std::uint32_t entity);
    void clear(Structure& structure, std::uint32_t entity);

    std::string savedText;
    Callback onLoad;
    Callback onDraw;
    Callback onCommit;
    Callback onRevert;
    Callback onClear;
};

// Three buttons: copy the style, paste a style, "Apply…" with the tab's popup.
class StylePropertyRow final : public PropertyRow {
public:
    using Callback = std::function<void(StylePropertyRow&, Structure&, std::uint32_t)>;

    StylePropertyRow(std::string_view label, std::string_view id, Callback onCopy, Callback onPaste, Callback onPopup,
                     Callback onCommit, std::string_view popupId, std::string_view tooltip, std::string_view inputId,
                     bool visible, bool loaded);

    void load(Structure&, std::uint32_t) override {}
    void draw(Structure& structure, std::uint32_t entity) override;
    bool commit(Structure& structure, std::uint32_t entity) override;

    std::string popupId;
    Callback onCopy;
    Callback onPaste;
    Callback onPopup;
    Callback onCommit;
};

// The Name and Note rows every entity tab starts its General section with; tabs copy
// them. Writing an empty text removes the component.
const TextPropertyRow& nameRowPrototype();
const TextPropertyRow& noteRowPrototype();

// The text edit of the Name and Note rows, callable without a frame: writes the text
// (empty removes the component) and marks the row modified and dirty, so that the
// commit records the edit.
void applyNameEdit(TextPropertyRow& row, Structure& structure, std::uint32_t entity, const std::string& text);
void applyNoteEdit(TextPropertyRow& row, Structure& structure, std::uint32_t entity, const std::string& text);
