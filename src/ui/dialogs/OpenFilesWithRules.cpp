/*
 * Holds the table of file formats and turns the dialog's checkbox flags into desktop
 * registrations. The group index ties everything together: it is the position in kGroups, the
 * position in GroupFlags and the group number in each association. Group 0 is the program's own
 * format, which registerAll and vexoralOnly treat specially.
 */
#include "ui/dialogs/OpenFilesWithRules.h"

#include <vector>

namespace OpenFilesWithRules {

// Reordering or inserting a row means renumbering the groups in kAssociations as well. Each probe
// extension must also appear there, or mimeTypeOf finds no type to probe.
const std::array<Group, kGroupCount> kGroups{{
    {"Vexoral (*.jvxr, *.vxr)", "##Vexoral", ".jvxr"},
    {"Crystallographic Information File (*.cif)", "##cif", ".cif"},
    {"SHELX (*.ins, *.res)", "##shelx", ".res"},
    {"Diamond (*.diamdoc, *.dsf, *.edf)", "##diamond", ".dsf"},
    {"COSMOS (*.coo)", "##cosmos", ".coo"},
    {"PowderCell (*.cel)", "##powdercell", ".cel"},
    {"XYZ Molecule (*.xyz)", "##xyz", ".xyz"},
    {"Gaussian CUBE (*.cub, *.cube)", "##cube", ".cube"},
    {"Turbomole Coordinate (*.tmol)", "##turbomole", ".tmol"},
}};

// Established type names where the desktop knows one; our own where it does not.
const std::array<Association, 14> kAssociations{{
    {".jvxr", "application/x-vexoral-jvxr", "Vexoral Document", 0},
    {".vxr", "application/x-vexoral-vxr", "Vexoral Document", 0},
    {".cif", "chemical/x-cif", "Crystallographic Information File", 1},
    {".ins", "chemical/x-shelx", "SHELX File", 2},
    {".res", "chemical/x-shelx", "SHELX File", 2},
    {".diamdoc", "application/x-diamond-document", "Diamond Document", 3},
    {".dsf", "chemical/x-diamond-structure", "Diamond Structure File", 3},
    {".edf", "chemical/x-diamond-structure", "Diamond Structure File", 3},
    {".coo", "chemical/x-cosmos", "COSMOS File", 4},
    {".cel", "chemical/x-powdercell", "PowderCell File", 5},
    {".xyz", "chemical/x-xyz", "XYZ Molecule File", 6},
    {".cub", "chemical/x-gaussian-cube", "Gaussian CUBE File", 7},
    {".cube", "chemical/x-gaussian-cube", "Gaussian CUBE File", 7},
    {".tmol", "chemical/x-turbomole-coord", "Turbomole Coordinate File", 8},
}};

// The match is exact, with the leading dot and in lower case: ".cif" is found, "cif" and ".CIF"
// are not. The view points to a string literal and stays valid.
std::string_view mimeTypeOf(std::string_view extension) {
    for (const Association& a : kAssociations)
        if (extension == a.extension) return a.mimeType;
    return {};
}

GroupFlags registerAll(GroupFlags flags) {
    // Starts at 1 so that flags[0] comes back as it was passed in.
    for (std::size_t g = 1; g < kGroupCount; ++g) flags[g] = true;
    return flags;
}

GroupFlags vexoralOnly() {
    // The empty braces set all flags to false.
    GroupFlags flags{};
    flags[0] = true;
    return flags;
}

bool apply(const XdgAssociations::Folders& folders, const GroupFlags& flags, const std::string& programPath) {
    std::vector<XdgAssociations::FileType> enabled;
    std::vector<XdgAssociations::FileType> disabled;
    // Each association goes into exactly one list. With flags[3] set, .diamdoc, .dsf and .edf are
    // enabled together. Extensions that share a MIME type, such as .ins and .res, must stay in the
    // same group, or one type would land in both lists.
    for (const Association& a : kAssociations)
        (flags[a.group] ? enabled : disabled).push_back({a.extension, a.mimeType, a.typeName});
    return XdgAssociations::registerTypes(folders, enabled, disabled, programPath);
}

} // namespace OpenFilesWithRules
