#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class AtomHandle;
class BondHandle;

// The body of an entity's tooltip: the lines, then, after a separator, the details.
struct TooltipText {
    std::vector<std::string> lines;
    std::vector<std::string> details;  // no separator when empty
};

// Locks: take the structure's registryMutex shared; the caller must not hold it.
TooltipText atomTooltipText(const AtomHandle& atom);
TooltipText bondTooltipText(const BondHandle& bond);

// Write the tooltip body into the tooltip the caller opened (BeginTooltip before,
// EndTooltip after). The padded labels line up in a monospaced font.
void drawAtomTooltip(const AtomHandle& atom);
void drawBondTooltip(const BondHandle& bond);

// "+3", "−2" (U+2212), "0"; any value outside −9 to 9 reads "0".
std::string oxidationStateText(std::int8_t value);
std::string_view hybridizationText(std::uint8_t value);
// The type byte read as signed: −1 "none", 1 "single", 10 "hydrogen", …; unknown "custom".
std::string_view bondTypeText(std::int8_t value);
