#pragma once

#include <cstdint>

class DeviceCapabilitySet;

// The highest sample count the renderer uses on a device: 8 with 2x, 4x and 8x; 4 with
// 2x and 4x; 2 with 2x alone; otherwise (or with no capabilities at all) 1.
std::uint32_t highestSampleCount(const DeviceCapabilitySet& capabilities);

// The count stored for a request: 1 for 0, else the request limited to the highest.
// `forcedHighest`, when not 0, replaces the device's highest: a seam for tests on
// devices whose counts the table leaves out (4x without 2x).
std::uint32_t chooseSampleCount(const DeviceCapabilitySet& capabilities, std::uint32_t requested,
                                std::uint32_t forcedHighest = 0);

// A changed count takes effect by re-creating the renderer, once a device exists and frames run.
bool sampleCountChangeNeedsRecreation(std::uint32_t previous, std::uint32_t chosen, std::uint32_t frameState);
