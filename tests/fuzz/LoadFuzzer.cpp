// One format's reader through the load driver, post-load steps included, as an open
// does it. VX_FUZZ_FORMAT names the reader; 0 lets the driver try every reader in turn.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "appcore/StructureList.h"
#include "io/formats/FormatRegistry.h"
#include "io/formats/LoadDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // No extension, so that only the format id chooses the reader.
    const std::string path = fuzz::writeFile("input", data, size);
    OpenStructures structures;
    FormatRegistry registry(false);
    LoadResult result;
    loadStructureFile(result, registry, structures, path, {}, VX_FUZZ_FORMAT, false);
    return 0;
}
