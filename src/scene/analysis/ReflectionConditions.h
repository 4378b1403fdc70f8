#pragma once

#include <array>
#include <cstdint>

// Condition codes of the fourteen reflection classes, one slot each:
// 00l 0k0 0kl h00 h0l hk0 hkl 0kk hh0 hhl h0h hkk hkh hhh.
struct ReflectionConditions {
    std::array<std::uint8_t, 14> codes{};
};

// The general reflection conditions of a setting code (group × 100 + setting) from the
// built-in table, less any slot that would reject a reflection the setting's own
// operators allow; all zeros for a code the table does not hold. Pure, any thread.
ReflectionConditions reflectionConditionsForSetting(std::int16_t settingCode);

// False for 0 0 0 and for every class test that applies and fails.
bool isReflectionAllowed(const ReflectionConditions& conditions, std::int16_t h, std::int16_t k, std::int16_t l);

bool testReflectionCondition(std::uint8_t code, std::int16_t h, std::int16_t k, std::int16_t l);
