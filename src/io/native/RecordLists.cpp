#include "io/native/RecordLists.h"

#include <array>
#include <string_view>

#include "io/native/JsonGuard.h"

namespace recordlists {

namespace {

bool isListKey(std::string_view key) { return key == "atoms" || key == "auAtoms" || key == "bonds"; }

// Collects the records of one list into pieces as the scan passes them.
class PieceCutter {
public:
    PieceCutter(List& list, std::size_t pieceBytes) : list_(list), pieceBytes_(pieceBytes == 0 ? 1 : pieceBytes) {}
    void add(std::size_t begin, std::size_t end) {
        if (open_.records == 0) open_.begin = begin;
        open_.end = end;
        ++open_.records;
        if (open_.end - open_.begin >= pieceBytes_) close();
    }
    void close() {
        if (open_.records > 0) list_.pieces.push_back(open_);
        open_ = {};
    }

private:
    List& list_;
    std::size_t pieceBytes_;
    Piece open_;
};

// ---- UBJSON, read as the library reads it (no typed containers, no high-precision numbers)

// The bytes of each scalar value by its marker; 0 for the others.
constexpr std::array<std::uint8_t, 256> kScalarLength = [] {
    std::array<std::uint8_t, 256> t{};
    t['Z'] = t['T'] = t['F'] = 1;
    t['U'] = t['i'] = 2;
    t['I'] = 3;
    t['l'] = t['d'] = 5;
    t['L'] = t['D'] = 9;
    return t;
}();

class UbjsonScan {
public:
    explicit UbjsonScan(std::span<const std::uint8_t> bytes) : p_(bytes.data()), n_(bytes.size()) {}

    std::size_t size() const { return n_; }
    std::size_t skipNoOps(std::size_t at) const {
        while (at < n_ && p_[at] == 'N') ++at;
        return at;
    }
    std::size_t skipFiller(std::size_t at) const { return skipNoOps(at); }

    // The end of the value whose marker is at `at` (no-ops skipped already), `depth`
    // containers open around it. False where the scan gives up. One loop for the whole
    // value: the records of a large list pass here byte by byte on one thread.
    bool skipValue(std::size_t& at, std::size_t depth) {
        const std::uint8_t* const p = p_;
        const std::size_t n = n_;
        std::size_t i = at;
        std::size_t open = 0;
        for (;;) {
            // The value at i.
            if (i >= n) return false;
            const std::uint8_t marker = p[i];
            if (const std::size_t length = kScalarLength[marker]; length > 0) {
                if (n - i < length) return false;
                i += length;
            } else if (marker == 'S') {
                ++i;
                if (!skipText(i)) return false;
            } else if (marker == 'C') {
                if (n - i < 2 || p[i + 1] > 127) return false;
                i += 2;
            } else if (marker == '[' || marker == '{') {
                if (depth + open + 1 > kMaxJsonDepth) return false;
                if (open == stack_.size()) stack_.emplace_back();
                if (!openContainer(i, stack_[open])) return false;
                ++open;
            } else {
                return false;
            }
            // The next value of the innermost open container, or the end of the value.
            for (;;) {
                if (open == 0) {
                    at = i;
                    return true;
                }
                Open& top = stack_[open - 1];
                if (!top.sized) {
                    while (i < n && p[i] == 'N') ++i;
                    if (i >= n) return false;
                    if (p[i] == (top.object ? '}' : ']')) {
                        ++i;
                        --open;
                        continue;
                    }
                    if (top.object) {
                        if (!skipText(i)) return false;
                        while (i < n && p[i] == 'N') ++i;
                    }
                    break;
                }
                if (top.left == 0) {
                    --open;
                    continue;
                }
                --top.left;
                if (top.object && !skipText(i)) return false;
                while (i < n && p[i] == 'N') ++i;
                break;
            }
        }
    }

    struct Open {
        bool object = false;
        bool sized = false;
        std::uint64_t left = 0;
    };

    // At a container's marker: moves past its header.
    bool openContainer(std::size_t& at, Open& open) const {
        open.object = p_[at] == '{';
        at = skipNoOps(at + 1);
        if (at >= n_ || p_[at] == '$') return false;
        open.sized = p_[at] == '#';
        if (open.sized) {
            at = skipNoOps(at + 1);
            // A count larger than the input fails the guarded decoders; theirs is the answer.
            if (!readLength(at, open.left) || open.left > n_) return false;
        }
        return true;
    }

    // Moves to the container's next value: 1 with `at` at its marker (and the key of an
    // object's value in `key`, when given), 0 past the container's end, -1 to give up.
    int nextElement(std::size_t& at, Open& open, std::string_view* key) {
        std::size_t b = 0, l = 0;
        if (open.sized) {
            if (open.left == 0) return 0;
            --open.left;
            // A sized object's key follows the last value at once; no-ops only before values.
            if (open.object && !readText(at, b, l)) return -1;
        } else {
            at = skipNoOps(at);
            if (at >= n_) return -1;
            if (p_[at] == (open.object ? '}' : ']')) {
                ++at;
                return 0;
            }
            if (open.object && !readText(at, b, l)) return -1;
        }
        if (open.object && key != nullptr) *key = std::string_view(reinterpret_cast<const char*>(p_) + b, l);
        at = skipNoOps(at);
        return at < n_ ? 1 : -1;
    }

    std::uint8_t at(std::size_t i) const { return p_[i]; }

private:
    // A count or length: its marker at `at`, then its value, big-endian; not negative.
    bool readLength(std::size_t& at, std::uint64_t& value) const {
        if (at >= n_) return false;
        std::size_t bytes = 0;
        bool isSigned = true;
        switch (p_[at]) {
            case 'U': bytes = 1; isSigned = false; break;
            case 'i': bytes = 1; break;
            case 'I': bytes = 2; break;
            case 'l': bytes = 4; break;
            case 'L': bytes = 8; break;
            default: return false;
        }
        if (n_ - at - 1 < bytes) return false;
        std::uint64_t v = 0;
        for (std::size_t k = 0; k < bytes; ++k) v = (v << 8) | p_[at + 1 + k];
        if (isSigned && (v >> (8 * bytes - 1)) != 0) return false;
        value = v;
        at += 1 + bytes;
        return true;
    }
    // A key, or a string after its 'S': moves past its length and its bytes.
    bool skipText(std::size_t& at) const {
        if (at < n_ && (p_[at] == 'i' || p_[at] == 'U')) {
            if (n_ - at < 2) return false;
            const std::size_t length = p_[at + 1];
            if (p_[at] == 'i' && length > 127) return false;
            at += 2;
            if (n_ - at < length) return false;
            at += length;
            return true;
        }
        std::size_t b = 0, l = 0;
        return readText(at, b, l);
    }
    // A key, or a string after its 'S': its length, then its bytes at [b, b + l).
    bool readText(std::size_t& at, std::size_t& b, std::size_t& l) const {
        std::uint64_t length = 0;
        if (!readLength(at, length) || length > n_ - at) return false;
        b = at;
        l = static_cast<std::size_t>(length);
        at += l;
        return true;
    }

    const std::uint8_t* p_;
    std::size_t n_;
    std::vector<Open> stack_;
};

// ---- JSON text: strings and brackets followed; what lies between them is the library's to check

bool isSpace(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The bytes a skip stops at: 1 for brackets, 2 for a quote and a backslash; 0 for the others.
constexpr std::array<std::uint8_t, 256> kJsonClass = [] {
    std::array<std::uint8_t, 256> t{};
    t['['] = t[']'] = t['{'] = t['}'] = 1;
    t['"'] = t['\\'] = 2;
    return t;
}();

class JsonScan {
public:
    explicit JsonScan(std::span<const std::uint8_t> bytes) : p_(bytes.data()), n_(bytes.size()) {}

    std::size_t size() const { return n_; }
    std::uint8_t at(std::size_t i) const { return p_[i]; }
    const char* text(std::size_t i) const { return reinterpret_cast<const char*>(p_) + i; }
    std::size_t skipSpace(std::size_t at) const {
        while (at < n_ && isSpace(p_[at])) ++at;
        return at;
    }
    std::size_t skipFiller(std::size_t at) const { return skipSpace(at); }

    struct Open {
        bool object = false;
        bool first = true;
    };

    // At a container's opener: moves past it.
    bool openContainer(std::size_t& at, Open& open) const {
        open.object = p_[at] == '{';
        open.first = true;
        at = skipSpace(at + 1);
        return at < n_;
    }

    // Moves to the container's next value: 1 with `at` at it (and the key of an object's
    // value in `key`, when given), 0 past the container's closer, -1 to give up. An object
    // key with an escape gives up: the library's answer for it is the one to keep.
    int nextElement(std::size_t& at, Open& open, std::string_view* key) {
        at = skipSpace(at);
        if (at >= n_) return -1;
        if (p_[at] == (open.object ? '}' : ']')) {
            ++at;
            return 0;
        }
        if (!open.first) {
            if (p_[at] != ',') return -1;
            at = skipSpace(at + 1);
            if (at >= n_) return -1;
        }
        open.first = false;
        if (open.object) {
            if (p_[at] != '"') return -1;
            const std::size_t keyBegin = at + 1;
            bool escaped = false;
            if (!skipString(at, escaped) || escaped) return -1;
            if (key != nullptr) *key = std::string_view(text(keyBegin), at - 1 - keyBegin);
            at = skipSpace(at);
            if (at >= n_ || p_[at] != ':') return -1;
            at = skipSpace(at + 1);
        }
        return at < n_ ? 1 : -1;
    }

    // At a '"': moves past the string; `escaped` tells whether it holds a backslash.
    bool skipString(std::size_t& at, bool& escaped) const {
        ++at;
        while (at < n_) {
            while (at < n_ && kJsonClass[p_[at]] != 2) ++at;
            if (at >= n_) return false;
            const std::uint8_t c = p_[at];
            if (c == '"') {
                ++at;
                return true;
            }
            if (c == '\\') {
                escaped = true;
                at += 2;
                continue;
            }
            ++at;
        }
        return false;
    }

    // The end of the value that starts at `at` (white space skipped already), `depth`
    // containers open around it.
    bool skipValue(std::size_t& at, std::size_t depth) {
        if (at >= n_) return false;
        const std::uint8_t first = p_[at];
        if (first != '"' && first != '[' && first != '{') {
            const std::size_t begin = at;
            while (at < n_ && !isDelimiter(p_[at])) ++at;
            return at > begin;
        }
        closers_.clear();
        const std::uint8_t* const p = p_;
        const std::size_t n = n_;
        std::size_t i = at;
        do {
            // Past the bytes that neither open, close nor quote.
            while (i < n && kJsonClass[p[i]] == 0) ++i;
            if (i >= n) return false;
            const std::uint8_t c = p[i];
            if (c == '"') {
                bool escaped = false;
                if (!skipString(i, escaped)) return false;
                continue;
            }
            if (c == '[' || c == '{') {
                if (depth + closers_.size() + 1 > kMaxJsonDepth) return false;
                closers_.push_back(c == '[' ? ']' : '}');
            } else {
                if (closers_.empty() || closers_.back() != c) return false;
                closers_.pop_back();
            }
            ++i;
        } while (!closers_.empty());
        at = i;
        return true;
    }

private:
    static bool isDelimiter(std::uint8_t c) {
        return isSpace(c) || c == ',' || c == ':' || c == '[' || c == ']' || c == '{' || c == '}' || c == '"';
    }

    const std::uint8_t* p_;
    std::size_t n_;
    std::vector<std::uint8_t> closers_;
};

// The record lists of a structure object in the root or in the root's "structures", the
// same walk over either encoding's scan.
template <class Scan>
class ListFinder {
public:
    ListFinder(std::span<const std::uint8_t> bytes, std::size_t pieceBytes, std::vector<List>& lists)
        : scan_(bytes), pieceBytes_(pieceBytes), lists_(lists) {}

    bool run() {
        std::size_t at = scan_.skipFiller(0);
        if (at >= scan_.size()) return false;
        if (scan_.at(at) == '{') {
            if (!structure(at, 1, true)) return false;
        } else if (!scan_.skipValue(at, 0)) {
            return false;
        }
        return scan_.skipFiller(at) == scan_.size();
    }

private:
    // A structure object at `at`, itself at `depth`.
    bool structure(std::size_t& at, std::size_t depth, bool root) {
        typename Scan::Open open;
        if (!scan_.openContainer(at, open)) return false;
        for (;;) {
            std::string_view key;
            const int r = scan_.nextElement(at, open, &key);
            if (r < 0) return false;
            if (r == 0) return true;
            const bool array = scan_.at(at) == '[';
            if (array && isListKey(key)) {
                if (!list(at, depth + 1)) return false;
            } else if (array && root && key == "structures") {
                if (!structures(at, depth + 1)) return false;
            } else if (!scan_.skipValue(at, depth)) {
                return false;
            }
        }
    }
    bool structures(std::size_t& at, std::size_t depth) {
        typename Scan::Open open;
        if (!scan_.openContainer(at, open)) return false;
        for (;;) {
            const int r = scan_.nextElement(at, open, nullptr);
            if (r < 0) return false;
            if (r == 0) return true;
            if (scan_.at(at) == '{') {
                if (!structure(at, depth + 1, false)) return false;
            } else if (!scan_.skipValue(at, depth)) {
                return false;
            }
        }
    }
    bool list(std::size_t& at, std::size_t depth) {
        lists_.emplace_back();
        List& list = lists_.back();
        list.begin = at;
        list.depth = depth;
        PieceCutter cutter(list, pieceBytes_);
        typename Scan::Open open;
        if (!scan_.openContainer(at, open)) return false;
        for (;;) {
            const int r = scan_.nextElement(at, open, nullptr);
            if (r < 0) return false;
            if (r == 0) break;
            const std::size_t begin = at;
            if (!scan_.skipValue(at, depth)) return false;
            cutter.add(begin, at);
        }
        cutter.close();
        list.end = at;
        return true;
    }

    Scan scan_;
    std::size_t pieceBytes_;
    std::vector<List>& lists_;
};

}  // namespace

bool find(std::span<const std::uint8_t> bytes, bool ubjson, std::size_t pieceBytes, std::vector<List>& lists) {
    lists.clear();
    const bool ok = ubjson ? ListFinder<UbjsonScan>(bytes, pieceBytes, lists).run()
                           : ListFinder<JsonScan>(bytes, pieceBytes, lists).run();
    if (!ok) lists.clear();
    return ok;
}

bool forEachRecord(std::span<const std::uint8_t> bytes, bool ubjson, const Piece& piece, std::size_t depth,
                   const std::function<bool(std::size_t, std::size_t)>& each) {
    std::size_t at = piece.begin;
    if (ubjson) {
        UbjsonScan scan(bytes);
        for (std::size_t r = 0; r < piece.records; ++r) {
            at = scan.skipNoOps(at);
            const std::size_t begin = at;
            if (!scan.skipValue(at, depth) || at > piece.end || !each(begin, at)) return false;
        }
        return true;
    }
    JsonScan scan(bytes);
    for (std::size_t r = 0; r < piece.records; ++r) {
        if (r > 0) {
            at = scan.skipSpace(at);
            if (at >= scan.size() || scan.at(at) != ',') return false;
            at = scan.skipSpace(at + 1);
        }
        const std::size_t begin = at;
        if (!scan.skipValue(at, depth) || at > piece.end || !each(begin, at)) return false;
    }
    return true;
}

}  // namespace recordlists
