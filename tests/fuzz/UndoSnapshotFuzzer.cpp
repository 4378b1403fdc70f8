// A snapshot payload applied to a small structure, then the derived data rebuilt as the
// history's callers do. Byte 0 picks the kind; with bit 0 of byte 1 set, the rest is
// laid (XOR) over the structure's own payload of that kind from the offset in bytes 2-3,
// so mutations reach past the first count; with bit 1 also set, the payload ends there.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <vector>

#include "FuzzSupport.h"
#include "appcore/StructureList.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/undo/UndoHistory.h"

namespace {

constexpr std::uint16_t kKinds = 9;  // WholeScene … AtomStyles

std::shared_ptr<Structure> smallStructure(OpenStructures& file) {
    const std::shared_ptr<Structure> s = file.create(0).lock();
    if (!s) return nullptr;
    s->viewManager.create();
    const AtomHandle c = s->atomManager.create(6, {0, 0, 0}, "C1");
    const AtomHandle o = s->atomManager.create(8, {1.2, 0, 0}, "O1");
    const AtomHandle h = s->atomManager.create(1, {-0.5, 0.9, 0}, "H1");
    s->bondManager.create(c.entity, o.entity, 2, BondCreateMode::Plain);
    s->bondManager.create(c.entity, h.entity, 1, BondCreateMode::Plain);
    s->labelManager.create();
    s->polyhedronManager.create();
    EntityHandle(s.get(), o.entity).setSelected(true);
    ApplyPendingUpdate{}.execute(*s);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint16_t kind = data[0] % kKinds;
    const bool overlay = (data[1] & 1) != 0;
    OpenStructures file;
    const std::shared_ptr<Structure> s = smallStructure(file);
    if (!s) return 0;
    std::vector<std::uint8_t> payload;
    if (overlay && size >= 4) {
        {
            std::shared_lock lock(s->registryMutex);
            s->undoHistory.writeSnapshot(kind, payload);
        }
        const std::size_t offset = static_cast<std::size_t>(data[2]) | (static_cast<std::size_t>(data[3]) << 8);
        const std::size_t end = offset + (size - 4);
        if (payload.size() < end) payload.resize(end);
        for (std::size_t i = 4; i < size; ++i) payload[offset + i - 4] ^= data[i];
        if ((data[1] & 2) != 0) payload.resize(end);
    } else {
        payload.assign(data + 2, data + size);
    }
    SnapshotReader reader(std::span<const std::uint8_t>(payload.data(), payload.size()));
    s->undoHistory.apply(reader, kind);
    ApplyPendingUpdate{}.execute(*s);
    return 0;
}
