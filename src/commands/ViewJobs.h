#pragma once

#include "commands/events/CameraEvents.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CameraHandle;
class Structure;

// Steps the structure's active view through the six axis-aligned orientations (±x, ±y,
// ±z; ±b and ±c instead of ±y and ±z with a valid cell). The next index follows from the
// direction now facing the viewer; one tilted from every listed direction counts as
// unrecognised. False without an active view. Locks: the caller holds none.
bool cycleAlignment(Structure& structure, bool reverse);
// The index (0..5) of the orientation a facing direction matches, 5 for anything else.
int alignmentIndexOf(Structure& structure, std::uint32_t camera);

// The view after `active` in the list, the first after the last one or when `active` is
// not listed; kNullEntity for an empty list.
std::uint32_t nextViewAfter(const std::vector<std::uint32_t>& views, std::uint32_t active);

// The view as the compact text {"viewData": {…}}, members in sorted order.
std::string viewToText(const CameraHandle& camera);
// Applies the members of a view text that the flags let through; members of the wrong
// type or too short are skipped. False, with nothing changed, for a text that is empty,
// longer than 1024 UTF-16 units, not JSON or without "viewData"; a "viewData" that is no
// object applies nothing and still succeeds.
bool pasteViewText(CameraHandle& camera, std::string_view text, const PasteViewSpecialEvent& flags);

// The view copy and paste jobs through the system clipboard; each returns the message to
// show, empty for none. The paste listener pushes the Cameras snapshot when it succeeds.
std::string runCopyViewJob(const CameraHandle& camera);
std::string runPasteViewJob(CameraHandle& camera, const PasteViewSpecialEvent& flags, bool& pasted);
inline constexpr std::string_view kPasteViewFormatError = "Paste View: Format Error.";
