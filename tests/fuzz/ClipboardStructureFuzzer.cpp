// A pasted structure text becomes a structure of the open file, as a paste does it.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzSupport.h"
#include "appcore/StructureList.h"
#include "io/native/Clipboard.h"
#include "scene/Structure.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    OpenStructures file;
    if (const std::shared_ptr<Structure> pasted = structureFromText(file, fuzz::text(data, size))) {
        file.add(pasted);
    }
    return 0;
}
