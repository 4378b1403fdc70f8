#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>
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

// A native document for reading: like the two above, but the record lists of each
// structure object (its "atoms", "auAtoms" and "bonds" arrays, in the root object or in
// the elements of its "structures") are kept as packed records, one binary value per
// list, so that a document of a million atoms does not stand as a million small trees.
// `nonFinite` tells whether a packed record holds a number that is not finite (the
// rest of the tree still holds its numbers).
// The records of each list are cut into pieces of about kRecordPieceBytes and decoded on
// every core, the rest of the tree through the library; where the bytes hold what the
// scan for the lists does not follow, the whole document goes through the library on one
// thread. Either way the same bytes give the same result.
bool decodeDocumentGuarded(std::span<const std::uint8_t> bytes, bool ubjson, nlohmann::json& out, bool& nonFinite);
inline constexpr std::size_t kRecordPieceBytes = std::size_t{1} << 20;
// The same with pieces of about `pieceBytes`; 0 decodes the whole document on one thread.
bool decodeDocumentGuarded(std::span<const std::uint8_t> bytes, bool ubjson, std::size_t pieceBytes, nlohmann::json& out,
                           bool& nonFinite);
// The same for bytes that are not read again once decoded: the decoder gives their pages
// back to the system as it passes them, so that a large document and its decoded form are
// not held whole at once. The bytes are unspecified afterwards.
bool decodeDisposableDocumentGuarded(std::span<std::uint8_t> bytes, bool ubjson, nlohmann::json& out, bool& nonFinite);

// Whether a value is a record list that decodeDocumentGuarded packed.
bool isPackedRecords(const nlohmann::json& value);
// The number of records of a packed list.
std::size_t packedRecordCount(const nlohmann::json& value);
// Record `index` of a packed list as its own tree; false (and `out` null) when the index
// is out of range.
bool unpackRecord(const nlohmann::json& value, std::size_t index, nlohmann::json& out);
