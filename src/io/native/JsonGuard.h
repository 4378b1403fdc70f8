#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

// Decoding of outside bytes (files, image chunks, clipboard texts). The JSON library
// aborts the process on a few bytes of hostile UBJSON (a container declaring billions of
// payload-free elements) and recurses without bound on deep nesting, so every decode
// goes through a guard that refuses nesting deeper than kMaxJsonDepth, declared
// container sizes larger than the whole input, and more values than the input can hold.
// Neither function throws; on failure `out` is left null.
inline constexpr std::size_t kMaxJsonDepth = 512;

// Exactly one UBJSON value, followed by nothing but no-op markers ('N').
bool decodeUbjsonGuarded(std::span<const std::uint8_t> bytes, nlohmann::json& out);
// One strict JSON text (no comments, nothing but white space after the value).
bool decodeJsonGuarded(std::string_view text, nlohmann::json& out);
