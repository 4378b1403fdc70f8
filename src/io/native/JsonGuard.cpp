#include "io/native/JsonGuard.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <exception>
#include <iterator>
#include <limits>
#include <string>
#include <vector>
#include <string>

#include <nlohmann/json.hpp>

#include "io/native/RecordLists.h"
#include "platform/MemoryAdvice.h"
#include "scene/ParallelChunks.h"

namespace {

using nlohmann::json;

// Marks the binary values that hold packed records.
constexpr std::uint8_t kPackedSubtype = 0x56;
// Marks where a list decoded apart goes, by its number (eight bytes): neither decoder
// reports binary values of its own, and the library's tree copies a binary value given to
// it, which for a list of many megabytes would hold it twice for a while.
constexpr std::uint8_t kPlaceholderSubtype = 0x57;

std::uint64_t readWord(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint64_t v = 0;
    for (int b = 0; b < 8; ++b) v |= static_cast<std::uint64_t>(bytes[at + b]) << (8 * b);
    return v;
}

// Where the records of a piece of a list are written: room for the most they can take, of
// which only the pages written are ever held, all handed back when it goes.
class PieceBytes {
public:
    PieceBytes() = default;
    explicit PieceBytes(std::size_t capacity) { reserve(capacity); }
    PieceBytes(PieceBytes&& other) noexcept { *this = std::move(other); }
    PieceBytes& operator=(PieceBytes&& other) noexcept {
        if (this != &other) {
            release();
            std::swap(data_, other.data_);
            std::swap(size_, other.size_);
            std::swap(capacity_, other.capacity_);
        }
        return *this;
    }
    ~PieceBytes() { release(); }

    void push_back(std::uint8_t byte) {
        if (size_ == capacity_) grow(1);
        data_[size_++] = byte;
    }
    template <class Iterator>
    void insert(std::uint8_t* /*at the end*/, Iterator first, Iterator last) {
        const std::size_t n = static_cast<std::size_t>(std::distance(first, last));
        if (capacity_ - size_ < n) grow(n);
        std::copy(first, last, data_ + size_);
        size_ += n;
    }
    std::uint8_t* begin() const { return data_; }
    std::uint8_t* end() const { return data_ + size_; }
    std::size_t size() const { return size_; }
    void release() {
        Platform::releasePages(data_, capacity_);
        data_ = nullptr;
        size_ = capacity_ = 0;
    }

private:
    void reserve(std::size_t capacity) {
        data_ = static_cast<std::uint8_t*>(Platform::reservePages(capacity));
        if (data_ == nullptr) throw std::bad_alloc();
        capacity_ = capacity;
    }
    // Only where the records took more than the room made for them.
    void grow(std::size_t more) {
        PieceBytes larger(std::max(2 * capacity_, size_ + more) + 4096);
        if (size_ > 0) std::memcpy(larger.data_, data_, size_);
        larger.size_ = size_;
        *this = std::move(larger);
    }

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

template <class Bytes>
void appendUbjson(const json& value, Bytes& out) {
    if constexpr (std::is_same_v<Bytes, std::vector<std::uint8_t>>) {
        json::to_ubjson(value, out);
    } else {
        const std::vector<std::uint8_t> bytes = json::to_ubjson(value);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
}

// Wraps the library's DOM builder and vetoes what would exhaust memory or the stack.
// Returning false from any event makes the parser stop and report failure. With packing,
// the record lists of structure objects go into one binary value each instead of the tree
// (see decodeDocumentGuarded): each record is encoded from its events, never built as a tree.
// Two more uses serve the decode in pieces: the records of a piece alone (recordsInto),
// parsed in brackets of their own that stand for their list, written one after another into
// the piece's bytes; and the rest of a document, in
// which each record list stands as an empty placeholder list (fillListsFrom) and becomes a
// binary value naming the list by its place in document order (see placeLists).
template <class Bytes = std::vector<std::uint8_t>>
class GuardedBuilder {
public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    GuardedBuilder(json& result, std::size_t inputSize, bool pack = false)
        : builder_(result, false), inputSize_(inputSize),
          // Every value takes at least one byte, except the elements of an optimised
          // container of a payload-free type; those are bounded by the declared size,
          // which may not exceed the input size either.
          maxValues_(2 * inputSize + 1024), pack_(pack) {}

    bool null() {
        if (!count()) return false;
        if (!packing_) return builder_.null();
        return scalar([this] { put('Z'); });
    }
    bool boolean(bool v) {
        if (!count()) return false;
        if (!packing_) return builder_.boolean(v);
        return scalar([this, v] { put(v ? 'T' : 'F'); });
    }
    bool number_integer(number_integer_t v) {
        if (!count()) return false;
        if (!packing_) return builder_.number_integer(v);
        return scalar([this, v] { putInteger(v); });
    }
    bool number_unsigned(number_unsigned_t v) {
        if (!count()) return false;
        if (!packing_) return builder_.number_unsigned(v);
        return scalar([this, v] { putUnsigned(v); });
    }
    bool number_float(number_float_t v, const string_t& s) {
        if (!count()) return false;
        if (!packing_) return builder_.number_float(v, s);
        if (!std::isfinite(v)) nonFinite_ = true;
        return scalar([this, v] {
            put('D');
            std::uint64_t bits = 0;
            std::memcpy(&bits, &v, sizeof bits);
            putBigEndian(bits, 8);
        });
    }
    bool string(string_t& v) {
        if (!count()) return false;
        if (!packing_) return builder_.string(v);
        return scalar([this, &v] {
            put('S');
            putText(v);
        });
    }
    bool binary(binary_t& v) {
        if (!count()) return false;
        if (!packing_) return builder_.binary(v);
        // Neither decoder reports binary values; written as the library writes one.
        return scalar([this, &v] { appendUbjson(json(v), *chunk_); });
    }
    bool start_object(std::size_t size) {
        if (!open(size)) return false;
        if (packing_) return enter('{');
        const bool structure = frames_.empty() || (!frames_.back().object && frames_.back().structures);
        frames_.push_back({true, structure, false, {}});
        return builder_.start_object(size);
    }
    bool key(string_t& v) {
        if (packing_) {
            putText(v);
            return true;
        }
        if (!frames_.empty()) frames_.back().key = v;
        return builder_.key(v);
    }
    bool end_object() {
        --depth_;
        if (packing_) return leave('}');
        frames_.pop_back();
        return builder_.end_object();
    }
    bool start_array(std::size_t size) {
        if (bracket_ == Bracket::Pending) {
            bracket_ = Bracket::Open;
            return true;
        }
        if (!open(size)) return false;
        if (packing_) return enter('[');
        const Frame* parent = frames_.empty() ? nullptr : &frames_.back();
        const bool inObject = parent != nullptr && parent->object;
        if (pack_ && inObject && parent->structure &&
            (parent->key == "atoms" || parent->key == "auAtoms" || parent->key == "bonds")) {
            if (placeholders_) {
                if (taken_ >= lists_) return fail();
                packing_ = true;
                placeholder_ = true;
                recordDepth_ = 0;
                return true;
            }
            packing_ = true;
            recordDepth_ = 0;
            chunks_.clear();
            packedSize_ = 0;
            offsets_.assign(1, 0);
            return true;
        }
        frames_.push_back({false, false, inObject && frames_.size() == 1 && parent->key == "structures", {}});
        return builder_.start_array(size);
    }
    bool end_array() {
        if (bracket_ == Bracket::Open && recordDepth_ == 0) {
            bracket_ = Bracket::Closed;
            return true;
        }
        --depth_;
        if (packing_) {
            if (recordDepth_ == 0) {
                if (placeholder_) {
                    placeholder_ = false;
                    packing_ = false;
                    std::vector<std::uint8_t> index(8);
                    for (int b = 0; b < 8; ++b) index[b] = static_cast<std::uint8_t>(taken_ >> (8 * b));
                    ++taken_;
                    binary_t marker(std::move(index), kPlaceholderSubtype);
                    return builder_.binary(marker);
                }
                if (pieceMode_) return fail();
                return finishList();
            }
            return leave(']');
        }
        frames_.pop_back();
        return builder_.end_array();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        failed_ = true;
        return false;
    }

    bool failed() const { return failed_; }
    bool nonFinite() const { return nonFinite_; }
    std::size_t values() const { return values_; }

    // Records one after another into `out`, `depth` containers open around each (their
    // list's included), all in one pair of brackets that stands for the list: neither its
    // depth nor its value counts, as the rest of the document counts the list.
    void recordsInto(Bytes& out, std::size_t depth) {
        pieceMode_ = true;
        bracket_ = Bracket::Pending;
        packing_ = true;
        recordDepth_ = 0;
        depth_ = depth;
        chunk_ = &out;
        offsets_.clear();
        packedSize_ = 0;
    }
    // Whether the brackets of recordsInto were opened and closed.
    bool bracketsClosed() const { return bracket_ == Bracket::Closed; }
    // Where each record written by recordsInto ends in its bytes.
    std::vector<std::uint64_t> takeRecordEnds() { return std::move(offsets_); }

    // The rest of a document whose record lists, in document order, are `lists`, and whose
    // records held `values` values.
    void fillListsFrom(std::size_t lists, std::size_t values) {
        placeholders_ = true;
        lists_ = lists;
        values_ = values;
    }
    // Whether every list given to fillListsFrom found its place.
    bool filledAllLists() const { return taken_ == lists_; }

private:
    using DomBuilder = nlohmann::detail::json_sax_dom_parser<json>;

    struct Frame {
        bool object;
        bool structure;   // an object whose record lists are packed
        bool structures;  // the root's "structures" array
        std::string key;  // the last key of an object
    };

    bool count() {
        if (++values_ > maxValues_) return fail();
        return true;
    }
    bool open(std::size_t size) {
        // The library passes size_t(-1) when no size is declared.
        if (size != std::numeric_limits<std::size_t>::max() && size > inputSize_) return fail();
        if (++depth_ > kMaxJsonDepth) return fail();
        return count();
    }
    bool fail() {
        failed_ = true;
        return false;
    }

    // A value that is not a container, in the record being written or a whole record of
    // its own. Each record is written straight from the events, in the encoding the
    // library gives the record's tree (see put*): decoded again, it is that tree.
    template <class Write>
    bool scalar(Write&& write) {
        if (placeholder_) return fail();
        if (recordDepth_ > 0) {
            write();
            return true;
        }
        startRecord();
        write();
        return finishRecord();
    }
    bool enter(char marker) {
        if (placeholder_) return fail();
        if (recordDepth_ == 0) startRecord();
        ++recordDepth_;
        put(marker);
        return true;
    }
    bool leave(char marker) {
        put(marker);
        return --recordDepth_ > 0 || finishRecord();
    }

    void put(char c) { chunk_->push_back(static_cast<std::uint8_t>(c)); }
    void putBigEndian(std::uint64_t v, int bytes) {
        std::uint8_t out[8];
        for (int b = 0; b < bytes; ++b) out[b] = static_cast<std::uint8_t>(v >> (8 * (bytes - 1 - b)));
        chunk_->insert(chunk_->end(), out, out + bytes);
    }
    // The smallest marker the library picks for the value.
    void putInteger(std::int64_t n) {
        if (n >= INT8_MIN && n <= INT8_MAX) {
            put('i');
            putBigEndian(static_cast<std::uint8_t>(n), 1);
        } else if (n >= 0 && n <= UINT8_MAX) {
            put('U');
            putBigEndian(static_cast<std::uint8_t>(n), 1);
        } else if (n >= INT16_MIN && n <= INT16_MAX) {
            put('I');
            putBigEndian(static_cast<std::uint16_t>(n), 2);
        } else if (n >= INT32_MIN && n <= INT32_MAX) {
            put('l');
            putBigEndian(static_cast<std::uint32_t>(n), 4);
        } else {
            put('L');
            putBigEndian(static_cast<std::uint64_t>(n), 8);
        }
    }
    void putUnsigned(std::uint64_t n) {
        if (n <= static_cast<std::uint64_t>(INT64_MAX)) {
            if (n <= UINT8_MAX && n > static_cast<std::uint64_t>(INT8_MAX)) {
                put('U');
                putBigEndian(n, 1);
            } else {
                putInteger(static_cast<std::int64_t>(n));
            }
        } else {
            appendUbjson(json(n), *chunk_);
        }
    }
    // A key, or a string after its 'S' marker: its length, then its bytes.
    void putText(const string_t& v) {
        putUnsigned(v.size());
        chunk_->insert(chunk_->end(), v.begin(), v.end());
    }

    // The records' bytes gather in chunks, so that a list of many megabytes is never
    // copied by a growing buffer nor held twice by a final trim: the list's one value is
    // sized once and each chunk freed as it is moved in. The chunks double from 64 KiB to
    // 64 MiB: a small list takes little room, and the chunks of a large one are large
    // enough that the allocator hands their pages back to the system when they go.
    static constexpr std::size_t kFirstChunk = std::size_t{1} << 16;
    static constexpr std::size_t kLargestChunk = std::size_t{1} << 26;

    void startRecord() {
        if constexpr (std::is_same_v<Bytes, std::vector<std::uint8_t>>) {
            if (!pieceMode_) {
                if (chunks_.empty() ||
                    chunks_.back().size() >= chunks_.back().capacity() - chunks_.back().capacity() / 8) {
                    const std::size_t size =
                        chunks_.empty() ? kFirstChunk : std::min(2 * chunks_.back().capacity(), kLargestChunk);
                    chunks_.emplace_back();
                    chunks_.back().reserve(size);
                }
                chunk_ = &chunks_.back();
            }
        }
        recordStart_ = chunk_->size();
    }
    bool finishRecord() {
        packedSize_ += chunk_->size() - recordStart_;
        offsets_.push_back(packedSize_);
        return true;
    }
    // The list as one binary value: the records' bytes, the offset of each record and of
    // the end (eight bytes each), then the record count.
    bool finishList() {
        if constexpr (!std::is_same_v<Bytes, std::vector<std::uint8_t>>) {
            return fail();  // records alone never hold a whole list
        } else {
            packing_ = false;
            const std::uint64_t records = offsets_.size() - 1;
            std::vector<std::uint8_t> packed;
            packed.reserve(packedSize_ + 8 * (offsets_.size() + 1));
            for (std::vector<std::uint8_t>& chunk : chunks_) {
                packed.insert(packed.end(), chunk.begin(), chunk.end());
                std::vector<std::uint8_t>().swap(chunk);
            }
            chunks_.clear();
            auto word = [&packed](std::uint64_t v) {
                for (int b = 0; b < 8; ++b) packed.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
            };
            for (const std::uint64_t offset : offsets_) word(offset);
            word(records);
            binary_t value(std::move(packed), kPackedSubtype);
            offsets_ = {};
            return builder_.binary(value);
        }
    }

    DomBuilder builder_;
    std::size_t inputSize_;
    std::size_t maxValues_;
    std::size_t values_ = 0;
    std::size_t depth_ = 0;
    bool failed_ = false;
    bool pack_;
    std::vector<Frame> frames_;
    bool packing_ = false;
    bool nonFinite_ = false;
    std::size_t recordDepth_ = 0;  // open containers of the record being written
    Bytes* chunk_ = nullptr;  // the chunk of the record being written
    std::size_t recordStart_ = 0;
    std::vector<Bytes> chunks_;
    bool pieceMode_ = false;  // records alone (recordsInto)
    enum class Bracket { None, Pending, Open, Closed };
    Bracket bracket_ = Bracket::None;  // the brackets around them
    bool placeholders_ = false;  // the lists decoded apart (fillListsFrom)
    std::size_t lists_ = 0;
    std::size_t taken_ = 0;
    bool placeholder_ = false;  // inside a placeholder list
    std::size_t packedSize_ = 0;
    std::vector<std::uint64_t> offsets_;
};

// Reads bytes in order and, every few megabytes, hands the whole pages well behind it
// back to the system: the parsers read each byte once and never look back that far.
class DiscardingReader {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = std::uint8_t;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::uint8_t*;
    using reference = const std::uint8_t&;

    DiscardingReader(std::uint8_t* at, std::uint8_t* kept) : at_(at), kept_(kept) {}

    reference operator*() const { return *at_; }
    DiscardingReader& operator++() {
        ++at_;
        if (static_cast<std::size_t>(at_ - kept_) >= kStep + kMargin) {
            Platform::discardPages(kept_, kStep);
            kept_ += kStep;
        }
        return *this;
    }
    DiscardingReader operator++(int) {
        DiscardingReader before = *this;
        ++*this;
        return before;
    }
    bool operator==(const DiscardingReader& other) const { return at_ == other.at_; }
    bool operator!=(const DiscardingReader& other) const { return at_ != other.at_; }

private:
    static constexpr std::size_t kStep = std::size_t{4} << 20;
    static constexpr std::size_t kMargin = std::size_t{64} << 10;

    std::uint8_t* at_;
    std::uint8_t* kept_;  // the first byte whose page is still held
};

template <class Iterator>
bool decodePacked(Iterator begin, Iterator end, std::size_t size, bool ubjson, json& out, bool& nonFinite) {
    out = nullptr;
    nonFinite = false;
    try {
        json result;
        GuardedBuilder<> builder(result, size, true);
        const bool ok = ubjson ? json::sax_parse(begin, end, &builder, nlohmann::detail::input_format_t::ubjson, true)
                               : json::sax_parse(begin, end, &builder, nlohmann::detail::input_format_t::json, true,
                                                 false);
        if (!ok || builder.failed()) return false;
        nonFinite = builder.nonFinite();
        out = std::move(result);
        return true;
    } catch (...) {
        out = nullptr;
        return false;
    }
}

// A piece's bytes in brackets, as a list of its records: the opening bracket, the bytes,
// then the closing one, read once in order (neither encoding marks a list otherwise).
class BracketedBytes {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = std::uint8_t;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::uint8_t*;
    using reference = const std::uint8_t&;

    BracketedBytes(const std::uint8_t* bytes, std::size_t size, std::size_t at) : bytes_(bytes), size_(size), at_(at) {}

    reference operator*() const { return at_ == 0 ? kOpen : at_ > size_ ? kClose : bytes_[at_ - 1]; }
    BracketedBytes& operator++() {
        ++at_;
        return *this;
    }
    BracketedBytes operator++(int) {
        BracketedBytes before = *this;
        ++at_;
        return before;
    }
    bool operator==(const BracketedBytes& other) const { return at_ == other.at_; }
    bool operator!=(const BracketedBytes& other) const { return at_ != other.at_; }

private:
    static constexpr std::uint8_t kOpen = '[';
    static constexpr std::uint8_t kClose = ']';
    const std::uint8_t* bytes_;
    std::size_t size_;
    std::size_t at_;  // 0: the opening bracket; size_ + 1: the closing one
};

// The records of each piece, as decodePieces leaves them.
struct DecodedPiece {
    PieceBytes bytes;
    std::vector<std::uint64_t> ends;  // where each record ends in `bytes`
    std::size_t values = 0;
    bool ok = false;
    bool nonFinite = false;
};

// A list's pieces as one packed value, laid out as GuardedBuilder::finishList lays it out;
// each piece's bytes go as soon as they are copied.
std::vector<std::uint8_t> joinPieces(std::span<DecodedPiece> pieces) {
    std::size_t size = 0;
    std::size_t records = 0;
    for (const DecodedPiece& piece : pieces) {
        size += piece.bytes.size();
        records += piece.ends.size();
    }
    std::vector<std::uint8_t> packed;
    packed.reserve(size + 8 * (records + 2));
    std::vector<std::uint64_t> bases;
    bases.reserve(pieces.size());
    for (DecodedPiece& piece : pieces) {
        bases.push_back(packed.size());
        packed.insert(packed.end(), piece.bytes.begin(), piece.bytes.end());
        piece.bytes.release();
    }
    auto word = [&packed](std::uint64_t v) {
        for (int b = 0; b < 8; ++b) packed.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
    };
    word(0);
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        for (const std::uint64_t end : pieces[p].ends) word(bases[p] + end);
        std::vector<std::uint64_t>().swap(pieces[p].ends);
    }
    word(records);
    return packed;
}

// Puts each list in place of the binary value that names it (GuardedBuilder::fillListsFrom),
// moved: a list whose place a repeated key took again is never placed, as the tree drops
// the value of a key given twice. Non-recursive, as the tree may nest deep.
bool placeLists(json& root, std::vector<std::vector<std::uint8_t>>& lists) {
    std::vector<std::uint8_t> placed(lists.size(), 0);
    std::vector<json*> pending{&root};
    while (!pending.empty()) {
        json* value = pending.back();
        pending.pop_back();
        if (value->is_structured()) {
            for (json& child : *value) pending.push_back(&child);
        } else if (value->is_binary()) {
            const json::binary_t& marker = value->get_binary();
            if (!marker.has_subtype() || marker.subtype() != kPlaceholderSubtype || marker.size() != 8) return false;
            const std::uint64_t index = readWord(marker, 0);
            if (index >= lists.size() || placed[index] != 0) return false;
            placed[index] = 1;
            *value = json::binary(std::move(lists[index]), kPackedSubtype);
        }
    }
    return true;
}

enum class PieceDecode { Decoded, Failed, NotScanned };

// The document decoded with its record lists split into pieces of about `pieceBytes`,
// whose records are decoded on every core, while the rest goes through the library with an
// empty placeholder where each list was. The guards hold as in one pass over the whole:
// each record is parsed with the containers around it counted, declared sizes are bounded
// by the whole input, and the values of the records count with those of the rest. NotScanned
// where the scan gives up (before anything is decoded or discarded). With `disposable` (the
// bytes' own writable first byte), each piece's pages go back to the system once its records
// are decoded.
PieceDecode decodePieces(std::span<const std::uint8_t> bytes, std::uint8_t* disposable, bool ubjson,
                         std::size_t pieceBytes, json& out, bool& nonFinite) {
    std::vector<recordlists::List> lists;
    if (!recordlists::find(bytes, ubjson, pieceBytes, lists)) return PieceDecode::NotScanned;
    // The rest of the document, each list an empty one.
    std::vector<std::uint8_t> rest;
    {
        std::size_t listed = 0;
        for (const recordlists::List& list : lists) listed += list.end - list.begin;
        rest.reserve(bytes.size() - listed + 2 * lists.size());
        std::size_t from = 0;
        for (const recordlists::List& list : lists) {
            rest.insert(rest.end(), bytes.begin() + static_cast<std::ptrdiff_t>(from),
                        bytes.begin() + static_cast<std::ptrdiff_t>(list.begin));
            rest.push_back('[');
            rest.push_back(']');
            from = list.end;
        }
        rest.insert(rest.end(), bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end());
    }
    struct Task {
        const recordlists::List* list;
        const recordlists::Piece* piece;
    };
    std::vector<Task> tasks;
    std::vector<std::size_t> firstTask;
    for (const recordlists::List& list : lists) {
        firstTask.push_back(tasks.size());
        for (const recordlists::Piece& piece : list.pieces) tasks.push_back({&list, &piece});
    }
    firstTask.push_back(tasks.size());
    std::vector<DecodedPiece> decoded(tasks.size());
    std::atomic<bool> failed{false};
    const auto format = ubjson ? nlohmann::detail::input_format_t::ubjson : nlohmann::detail::input_format_t::json;
    forEachBlock(tasks.size(), 1, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t t = begin; t < end && !failed.load(std::memory_order_relaxed); ++t) {
            const recordlists::Piece& piece = *tasks[t].piece;
            DecodedPiece& result = decoded[t];
            // The most a piece's records take packed: a number of three characters, its
            // shortest text as a float, takes nine bytes; nothing takes more per byte read.
            result.bytes = PieceBytes(3 * (piece.end - piece.begin) + 4096);
            json unused;
            GuardedBuilder<PieceBytes> builder(unused, bytes.size(), true);
            builder.recordsInto(result.bytes, tasks[t].list->depth);
            const std::uint8_t* const data = bytes.data() + piece.begin;
            const std::size_t size = piece.end - piece.begin;
            result.ok = json::sax_parse(BracketedBytes(data, size, 0), BracketedBytes(data, size, size + 2), &builder,
                                        format, true, false) &&
                        !builder.failed() && builder.bracketsClosed();
            result.values = builder.values();
            result.nonFinite = builder.nonFinite();
            result.ends = builder.takeRecordEnds();
            // The scan and the library see the same records in every sound piece.
            result.ok = result.ok && result.ends.size() == piece.records;
            if (!result.ok) failed.store(true, std::memory_order_relaxed);
            if (disposable != nullptr) Platform::discardPages(disposable + piece.begin, piece.end - piece.begin);
        }
    });
    if (failed.load()) return PieceDecode::Failed;
    std::size_t values = 0;
    nonFinite = false;
    for (const DecodedPiece& piece : decoded) {
        values += piece.values;
        nonFinite = nonFinite || piece.nonFinite;
    }
    std::vector<std::vector<std::uint8_t>> packed;
    packed.reserve(lists.size());
    for (std::size_t l = 0; l < lists.size(); ++l)
        packed.push_back(joinPieces(std::span<DecodedPiece>(decoded.data() + firstTask[l], firstTask[l + 1] - firstTask[l])));
    decoded.clear();
    json result;
    GuardedBuilder<> builder(result, bytes.size(), true);
    builder.fillListsFrom(packed.size(), values);
    const bool ok = json::sax_parse(rest.begin(), rest.end(), &builder, format, true, false);
    if (!ok || builder.failed() || !builder.filledAllLists() || !placeLists(result, packed)) return PieceDecode::Failed;
    out = std::move(result);
    return PieceDecode::Decoded;
}

// decodePieces with its failures, thrown or returned, leaving `out` null and `nonFinite` false.
PieceDecode decodePiecesOrFail(std::span<const std::uint8_t> bytes, std::uint8_t* disposable, bool ubjson,
                               std::size_t pieceBytes, json& out, bool& nonFinite) {
    out = nullptr;
    nonFinite = false;
    PieceDecode decoded = PieceDecode::Failed;
    try {
        decoded = decodePieces(bytes, disposable, ubjson, pieceBytes, out, nonFinite);
    } catch (...) {
        decoded = PieceDecode::Failed;
    }
    if (decoded == PieceDecode::Failed) {
        out = nullptr;
        nonFinite = false;
    }
    return decoded;
}

}  // namespace

bool decodeUbjsonGuarded(std::span<const std::uint8_t> bytes, nlohmann::json& out) {
    out = nullptr;
    try {
        // Strict mode: one value, then nothing but no-op markers ('N').
        const std::span<const std::uint8_t> value = bytes;
        json result;
        GuardedBuilder<> builder(result, value.size());
        const bool ok = json::sax_parse(value.begin(), value.end(), &builder, nlohmann::detail::input_format_t::ubjson,
                                        true);
        if (!ok || builder.failed()) return false;
        out = std::move(result);
        return true;
    } catch (...) {
        out = nullptr;
        return false;
    }
}

bool decodeJsonGuarded(std::string_view text, nlohmann::json& out) {
    out = nullptr;
    try {
        json result;
        GuardedBuilder<> builder(result, text.size());
        const bool ok = json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                                        true, false);
        if (!ok || builder.failed()) return false;
        out = std::move(result);
        return true;
    } catch (...) {
        out = nullptr;
        return false;
    }
}

bool decodeDocumentGuarded(std::span<const std::uint8_t> bytes, bool ubjson, nlohmann::json& out, bool& nonFinite) {
    return decodeDocumentGuarded(bytes, ubjson, kRecordPieceBytes, out, nonFinite);
}

bool decodeDocumentGuarded(std::span<const std::uint8_t> bytes, bool ubjson, std::size_t pieceBytes, nlohmann::json& out,
                           bool& nonFinite) {
    if (pieceBytes > 0) {
        const PieceDecode decoded = decodePiecesOrFail(bytes, nullptr, ubjson, pieceBytes, out, nonFinite);
        if (decoded != PieceDecode::NotScanned) return decoded == PieceDecode::Decoded;
    }
    return decodePacked(bytes.begin(), bytes.end(), bytes.size(), ubjson, out, nonFinite);
}

bool decodeDisposableDocumentGuarded(std::span<std::uint8_t> bytes, bool ubjson, nlohmann::json& out,
                                     bool& nonFinite) {
    std::uint8_t* const first = bytes.data();
    std::uint8_t* const last = first + bytes.size();
    // Once the pieces were tried, pages may be gone already: no second try after a failure.
    const PieceDecode decoded = decodePiecesOrFail(bytes, first, ubjson, kRecordPieceBytes, out, nonFinite);
    if (decoded != PieceDecode::NotScanned) return decoded == PieceDecode::Decoded;
    return decodePacked(DiscardingReader(first, first), DiscardingReader(last, last), bytes.size(), ubjson, out,
                        nonFinite);
}

bool isPackedRecords(const nlohmann::json& value) {
    if (!value.is_binary()) return false;
    const json::binary_t& b = value.get_binary();
    return b.has_subtype() && b.subtype() == kPackedSubtype && b.size() >= 16;
}

std::size_t packedRecordCount(const nlohmann::json& value) {
    if (!isPackedRecords(value)) return 0;
    const json::binary_t& b = value.get_binary();
    const std::uint64_t n = readWord(b, b.size() - 8);
    return n <= (b.size() - 16) / 8 ? static_cast<std::size_t>(n) : 0;
}

bool unpackRecord(const nlohmann::json& value, std::size_t index, nlohmann::json& out) {
    out = nullptr;
    const std::size_t n = packedRecordCount(value);
    if (index >= n) return false;
    const json::binary_t& b = value.get_binary();
    const std::size_t table = b.size() - 8 - 8 * (n + 1);
    const std::uint64_t from = readWord(b, table + 8 * index);
    const std::uint64_t to = readWord(b, table + 8 * (index + 1));
    if (from > to || to > table) return false;
    try {
        out = json::from_ubjson(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to),
                                true, false);
        if (out.is_discarded()) {
            out = nullptr;
            return false;
        }
        return true;
    } catch (...) {
        out = nullptr;
        return false;
    }
}
