// A pasted selection text into a structure that already holds atoms, a bond and a view.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzSupport.h"
#include "appcore/StructureList.h"
#include "io/native/Clipboard.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    OpenStructures file;
    const std::shared_ptr<Structure> structure = file.create(0).lock();
    // The list hands out a weak reference; holding the locked pointer keeps the structure alive
    // through the paste.
    if (!structure) return 0;
    const AtomHandle a = structure->atomManager.create(6, {0, 0, 0}, "C1");
    const AtomHandle b = structure->atomManager.create(8, {1.2, 0, 0}, "O1");
    structure->bondManager.create(a.entity, b.entity, 1, BondCreateMode::Plain);
    // Updating before the paste lets the text meet a structure whose pending work is done; the
    // second update then processes whatever the paste added.
    ApplyPendingUpdate{}.execute(*structure);
    PasteOptions options;
    pasteSelectionText(*structure, fuzz::text(data, size), options);
    ApplyPendingUpdate{}.execute(*structure);
    return 0;
}
