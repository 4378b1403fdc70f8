#pragma once

#include <cstdint>

class DeviceCapabilitySet;

// The highest sample count the device offers (8, 4 or 2); 1 without any (or with no
// capabilities at all). Each count stands on its own: a device may offer 4 without 2.
std::uint32_t highestSampleCount(const DeviceCapabilitySet& capabilities);

// The count stored for a request: 1 for 0, else the largest count the device offers
// that is not above the request (1 when it offers none of them). `forcedHighest`, when
// not 0, makes every count up to it count as offered (a seam for tests).
std::uint32_t chooseSampleCount(const DeviceCapabilitySet& capabilities, std::uint32_t requested,
                                std::uint32_t forcedHighest = 0);

// A changed count takes effect by re-creating the renderer, once a device exists and frames run.
bool sampleCountChangeNeedsRecreation(std::uint32_t previous, std::uint32_t chosen, std::uint32_t frameState);
