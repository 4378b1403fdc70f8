#pragma once

#include "platform/XdgAssociations.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// The format groups the program can be the desktop's handler for, and what each writes.
namespace OpenFilesWithRules {

inline constexpr std::size_t kGroupCount = 9;
using GroupFlags = std::array<bool, kGroupCount>;

struct Group {
    const char* label;
    const char* checkboxId;
    const char* probeExtension; // the one extension whose association the dialog reads
};
extern const std::array<Group, kGroupCount> kGroups;

struct Association {
    const char* extension;
    const char* mimeType;
    const char* typeName;
    std::size_t group;
};
extern const std::array<Association, 14> kAssociations;

// The MIME type of an extension of the table; empty for others.
std::string_view mimeTypeOf(std::string_view extension);

// The flags as the dialog opens: the native group always, the others as registered.
template <class IsRegistered>
GroupFlags probe(IsRegistered isRegistered) {
    GroupFlags flags{};
    flags[0] = true;
    for (std::size_t g = 1; g < kGroupCount; ++g) flags[g] = isRegistered(mimeTypeOf(kGroups[g].probeExtension));
    return flags;
}
// "Register All": every group but the native one, which keeps its choice.
GroupFlags registerAll(GroupFlags flags);
// "Vexoral only": the native group alone.
GroupFlags vexoralOnly();

// Writes the choice: the table's types of checked groups become ours, the others stop
// being ours where they are. False when something could not be written.
bool apply(const XdgAssociations::Folders& folders, const GroupFlags& flags, const std::string& programPath);

} // namespace OpenFilesWithRules
