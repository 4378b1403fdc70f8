#pragma once

#include <optional>

// The software Vulkan device runs its rasteriser and compute work on a pool of its own, one
// thread per processor unless its LP_NUM_THREADS variable says otherwise. A view-sized frame
// does not keep more than a few of them busy: past eight, each added thread costs CPU time in
// hand-offs and, on a busy machine, makes the frame slower too (measured with the renderer's
// frame bench). The program caps the pool unless the user chose a count.
namespace SoftwareDeviceThreads {

inline constexpr unsigned kMost = 8;

// The count to set for a machine with `hardwareThreads` (0 when unknown), or nothing when the
// variable is set already and the user's choice stands.
std::optional<unsigned> chosen(unsigned hardwareThreads, bool alreadySet);

// Sets the variable for this process; takes effect for devices created after it, so it is
// called before the Vulkan instance exists. Other devices ignore it.
void apply();

} // namespace SoftwareDeviceThreads
