#pragma once

#include "ui/inspector/PropertyRow.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class Structure;

// The kinds of Inspector page, by their tab's code.
namespace EntityTabKind {
constexpr std::int32_t Scene = 1;
constexpr std::int32_t AsymmetricUnitAtom = 2;
constexpr std::int32_t Atom = 3;
constexpr std::int32_t AtomType = 4;
constexpr std::int32_t UnitCell = 12;
constexpr std::int32_t UnitCellAtom = 13;
constexpr std::int32_t Axes = 5;
constexpr std::int32_t Bond = 6;
constexpr std::int32_t Box = 7;
constexpr std::int32_t Label = 8;
constexpr std::int32_t Light = 9;
constexpr std::int32_t Line = 10;
constexpr std::int32_t Polyhedron = 11;
constexpr std::int32_t Vector = 17;
constexpr std::int32_t Surface = 14;
constexpr std::int32_t Styles = 15;
constexpr std::int32_t SymmetryOperation = 16;
constexpr std::int32_t View = 18;
} // namespace EntityTabKind

// The base of every Inspector page: named sections of property rows, the loops that
// load, draw and commit them, and the list of entities of the tab's kind to switch
// between. A derived tab only fills the base in its constructor. GUI thread only; the
// tab takes no lock, its rows' callbacks take their own.
class EntityTab {
public:
    struct Section {
        std::string name; // upper-cased
        std::int32_t flags;
    };
    struct Entry {
        std::string label; // "{name}##Entry{n}"
        std::uint32_t entity;
    };

    EntityTab(std::string title, std::int32_t kind, std::string identifier);
    virtual ~EntityTab() = default;
    EntityTab(const EntityTab&) = delete;
    EntityTab& operator=(const EntityTab&) = delete;

    EntityTab& addSection(std::string_view name, std::int32_t flags);
    // Appends the row to the section added last and returns it.
    template <class Row>
    Row& addRow(std::unique_ptr<Row> row) {
        Row& added = *row;
        sectionRows.back().push_back(std::move(row));
        return added;
    }

    void setEntity(Structure& structure, std::uint32_t entity);
    void draw(Structure& structure, std::uint32_t entity);
    // The entity combo box; rebuilds its cached entries when the ids differ from those
    // they were built from (not only in number, so a delete and a create in between
    // never leave a dead id listed).
    void drawEntityList(Structure& structure, const std::vector<std::uint32_t>& entityIds,
                        const std::function<void(std::uint32_t)>& onChoose);
    // True when any row committed; committedKind is then the undo kind those rows share, or
    // 0 (the whole scene) when they differ.
    bool commitAll(Structure& structure, std::uint32_t entity);
    std::uint16_t committedKind = 0;

    // The rebuild of the entries alone, from the names of the ids.
    void rebuildEntries(Structure& structure, const std::vector<std::uint32_t>& entityIds);
    bool entriesMatch(const std::vector<std::uint32_t>& entityIds) const;
    // The entries of the ids with no label yet: the combo names an entry only when it shows
    // it, so a list of 10^5 atoms costs no 10^5 names each time it is listed again.
    void listEntries(const std::vector<std::uint32_t>& entityIds);
    // The label of entries[index], named now when listEntries left it for later.
    const std::string& entryLabel(Structure& structure, std::size_t index);

    std::string title;
    std::string identifier;
    std::int32_t kind;
    std::vector<std::vector<std::unique_ptr<PropertyRow>>> sectionRows;
    std::vector<Section> sections;
    std::uint32_t entity = 0xFFFFFFFFu;
    std::string listTitle;
    std::string selectedEntryLabel;
    std::vector<Entry> entries;
    bool showEntityList = false;

private:
    // Set by listEntries: the combo names the entries and the entity's entry itself.
    bool entriesNamedLater_ = false;
    // Where the entity's entry was found last, so that each frame looks there first.
    std::size_t selectedIndex_ = 0;
};

// The section name as shown: ASCII letters upper-cased, every other byte kept.
std::string upperCasedSectionName(std::string_view name);
