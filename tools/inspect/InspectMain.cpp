#include <cstdio>
#include <string>

#include "StructureSummary.h"
#include "app/core/StructureList.h"
#include "io/formats/FormatRegistry.h"
#include "io/formats/LoadDriver.h"

// Loads each file as the program opens it and prints one JSON object per file and line.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: vexoral-inspect FILE...\n"
                   "Prints, per file, the load status and report and, per structure, its cell, space group,\n"
                   "atom and bond counts, the formula of the unit-cell contents (of the atoms for molecules)\n"
                   "and the asymmetric-unit atoms, as one JSON object per line.\n",
                   stderr);
        return 2;
    }
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        OpenStructures structures;
        FormatRegistry registry(false);
        LoadResult result;
        loadStructureFile(result, registry, structures, argv[i], {}, 0, false);
        failures += result.status == LoadStatus::Ok ? 0 : 1;
        const std::string line = summariseLoad(argv[i], result).dump(-1, ' ', false,
                                                                    nlohmann::json::error_handler_t::replace);
        std::printf("%s\n", line.c_str());
    }
    return failures == 0 ? 0 : 1;
}
