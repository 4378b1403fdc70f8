/*
 * Holds the constant rows that describe the formats for structure loads and for volumetric loads.
 * The load driver picks one of the two tables and, when no format is requested, takes the id of
 * the first row whose default extension equals the file's. If no row matches, the id stays 0 and
 * the readers are tried in turn. The dialog filters are built from the same rows, and their ids
 * tie a filter to its format.
 */
#include "io/formats/FormatTable.h"

namespace {

constexpr std::string_view kVolumetricDescription =
    "Volumetric data file (densities, MOs) used in computational chemistry.";
// Most of these names have no extension, so a file called POSCAR matches no row by extension and
// goes to the trial of readers; only "x.vasp" is matched directly.
constexpr std::string_view kVaspFilter = "VASP Files (*.vasp CHG CHGCAR CONTCAR ELFCAR LOCPOT POSCAR)";

// Each number is an index into the 32 flag bytes. The sets are evaluated at compile time, so an
// index above 31 stops the build.
constexpr PostLoadFlags kDocumentFlags = postLoadFlagsOf({0, 1, 2, 3, 4, 7, 9, 19, 20, 21, 22, 23, 24, 25, 28, 29, 30});
constexpr PostLoadFlags kCubeFlags = postLoadFlagsOf({0, 14, 19, 30});
constexpr PostLoadFlags kDiamondFlags = postLoadFlagsOf({0, 1, 2, 3, 7, 9, 21, 22, 28, 29, 30, 31});
constexpr PostLoadFlags kVaspFlags = postLoadFlagsOf({0, 7, 9, 19, 29});
constexpr PostLoadFlags kPltFlags = postLoadFlagsOf({19});

// Used in both tables, so id 10 is found whichever one a load searches.
constexpr FormatDescriptor kCubeRow{10,
                                    1,
                                    1,
                                    "Cube File",
                                    "CUBE",
                                    "Volumetric data file (densities, MOs) commonly used in computational chemistry.",
                                    "cube",
                                    "chemical/x-gaussian-cube",
                                    "Cube Files (*.cub *.cube)",
                                    kCubeFlags};
constexpr FormatDescriptor kVaspRow{
    16, 1, 1, "VASP", "VASP File", "Atomic positions used by VASP.", "vasp", "", kVaspFilter, kVaspFlags};

}  // namespace

// The driver lowercases a file's extension before an exact comparison, so extensions here must be
// lower case and without a dot. Only the default one counts: "a.res" gives id 8, while "a.ins"
// matches no row although the filter lists it. The array size must follow the number of rows,
// since a missing row would be filled with id 0, which means automatic choice.
const std::array<FormatDescriptor, 13> kStructureFormats{{
    {1, 1, 2, "Vexoral", "Vexoral File", "Vexoral File Format for Chemical Structures.", "vxr", "chemical/x-Vexoral",
     "Vexoral Files (*.vxr)", kDocumentFlags},
    {2, 1, 1, "Vexoral", "Vexoral JSON File", "Vexoral JSON-based File Format for Chemical Structures.", "jvxr",
     "chemical/x-Vexoral-json", "Vexoral JSON Files (*.jvxr)", kDocumentFlags},
    {3, 2, 2, "PNG", "PNG Image File", "PNG Image File with embedded structural data.", "png", "image/png",
     "PNG Image Files (*.png)", kDocumentFlags},
    {7, 1, 1, "CIF", "CIF File", "Standard file format for representing crystallographic information.", "cif",
     "chemical/x-cif", "CIF Files (*.cif)", postLoadFlagsOf({0, 1, 2, 7, 9, 11, 29})},
    {6, 1, 1, "COSMOS", "COSMOS File", "Basic format containing the 3D atomic positions in Angstrom.", "coo", "",
     "COSMOS Files (*.coo)", postLoadFlagsOf({0, 1, 2, 7, 9, 29})},
    kCubeRow,
    {14, 1, 2, "Vexoral", "Diamond Structure File", "Diamond 2 format for chemical structures.", "dsf",
     "chemical/x-dsf", "Diamond 2 Files (*.dsf *.edf)", kDiamondFlags},
    {15, 1, 2, "Vexoral", "Diamond Document File", "Diamond document format for chemical structures.", "diamdoc",
     "chemical/x-diamdoc", "Diamond Document Files (*.diamdoc)", kDiamondFlags},
    {9, 1, 1, "CEL", "PowderCell File", "Default file format of the PowderCell program.", "cel", "",
     "PowderCell Files (*.cel)", postLoadFlagsOf({0, 1, 7, 9, 11, 29})},
    {8, 1, 1, "SHELX", "SHELX File", "SHELX refinement file.", "res", "chemical/x-shelx", "SHELX Files (*.res *.ins)",
     postLoadFlagsOf({0, 1, 2, 7, 9, 11, 29})},
    {5, 1, 1, "Turbomole Coord File", "TMCoord",
     "Turbomole coordinate file containing the 3D atomic positions in atomic units.", "",
     "chemical/x-turbomole-coord", "Turbomole Coordinate Files (coord *.tmol)", postLoadFlagsOf({0, 2})},
    kVaspRow,
    {4, 1, 1, "XYZ", "XYZ File", "Basic format containing the 3D atomic positions in Angstrom.", "xyz",
     "chemical/x-xyz", "XYZ Files (*.xyz)", postLoadFlagsOf({0, 20, 29})},
}};

// Both PLT rows leave the extension empty, so "a.plt" selects neither the binary nor the text
// format by name; the readers decide by trying the content.
const std::array<FormatDescriptor, 5> kVolumetricFormats{{
    kCubeRow,
    {11, 1, 2, "PLT File (binary)", "PLTB", kVolumetricDescription, "", "", "Binary Plot Files (*.plt)", kPltFlags},
    {12, 1, 1, "PLT File", "PLT", kVolumetricDescription, "", "", "Plot Files (*.plt)", kPltFlags},
    {13, 1, 1, "ORCA 3D File", "O3D", kVolumetricDescription, "", "", "ORCA 3D Files (*.3d)", kPltFlags},
    kVaspRow,
}};
