#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// Where the record lists of a native document lie in its bytes (the "atoms", "auAtoms" and
// "bonds" arrays of its structure objects: the root object and the objects of its
// "structures"), found without decoding anything, so that the records can be decoded on
// every core while the small rest of the document goes through the JSON library.
//
// The scan follows the grammar the library reads, without building anything; where the
// bytes hold what it does not follow (typed UBJSON containers, high-precision numbers,
// escaped keys in a structure object, nesting deeper than kMaxJsonDepth, a broken
// document), it gives up and the caller decodes the document whole on one thread, so that a
// document the scan accepts decodes to what the one-thread decoder makes of it.
namespace recordlists {

// A run of whole records of a list: [begin, end) holds `records` of them, the first
// starting at `begin`, the last ending at `end`.
struct Piece {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t records = 0;
};

struct List {
    std::size_t begin = 0;  // the list's opening marker
    std::size_t end = 0;    // one past its last byte
    std::size_t depth = 0;  // containers open around each record, the list itself included
    std::vector<Piece> pieces;
};

// The document's record lists in the order they appear, their records cut into pieces of
// about `pieceBytes` bytes each (at least one record each). False where the scan gives up.
bool find(std::span<const std::uint8_t> bytes, bool ubjson, std::size_t pieceBytes, std::vector<List>& lists);

// Calls each(begin, end) for the records of a piece in order, each at [begin, end);
// false where each() is false, or where the bytes do not hold the records that find() saw
// (they cannot, unless changed in between).
bool forEachRecord(std::span<const std::uint8_t> bytes, bool ubjson, const Piece& piece, std::size_t depth,
                   const std::function<bool(std::size_t, std::size_t)>& each);

}  // namespace recordlists
