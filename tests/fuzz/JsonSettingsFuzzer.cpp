// One JSON text as each of the program's JSON settings files.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "FuzzSupport.h"
#include "scene/reference/BondDesigns.h"
#include "scene/reference/BvsParameterTable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path config = pathFromUtf8(fuzz::privateSettingsFolder());
    // Both files must be in place before the loads below, which take no path. Each stream closes
    // at the end of its pass, so the bytes are flushed by then.
    for (const char* name : {"BondDesigns.json", "BVS.json"}) {
        std::ofstream out(config / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    BondDesigns::instance().load();
    // A lookup after the load makes the code also use whatever entries the input produced.
    BondDesigns::instance().designFor(1, 6, 8);
    BvsParameterTable::instance().load();
    BvsParameterTable::instance().find(8, -2, 14, 4);
    return 0;
}
