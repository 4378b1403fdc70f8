// One format's reader through the load driver, post-load steps included, as an open
// does it. VX_FUZZ_FORMAT names the reader; 0 lets the driver try every reader in turn.
// VX_FUZZ_VOLUMETRIC 1 takes the readers of the volumetric list, as an import does.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "appcore/StructureList.h"
#include "io/formats/FormatRegistry.h"
#include "io/formats/LoadDriver.h"

#ifndef VX_FUZZ_VOLUMETRIC
#define VX_FUZZ_VOLUMETRIC 0
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // No extension, so that only the format id chooses the reader.
    const std::string path = fuzz::writeFile("input", data, size);
    OpenStructures structures;
    FormatRegistry registry(false);
    LoadResult result;
    loadStructureFile(result, registry, structures, path, {}, VX_FUZZ_FORMAT, VX_FUZZ_VOLUMETRIC != 0);
    return 0;
}
