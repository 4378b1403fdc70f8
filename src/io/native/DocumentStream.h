#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

// Writes a document piece by piece in the bytes nlohmann's own encoders give for the whole
// value (UBJSON without counts or types, or compact JSON with invalid UTF-8 replaced), so
// that a large list reaches the file one record at a time instead of as one tree.
// Containers are opened and closed here; any complete value goes through the library.
// Members of an object must come in the library's key order (ascending bytes).
class DocumentStream {
public:
    // Takes the next bytes; false stops the stream (a full disk, a closed file).
    using Sink = std::function<bool(const std::uint8_t* bytes, std::size_t size)>;

    DocumentStream(bool ubjson, Sink sink) : ubjson_(ubjson), sink_(std::move(sink)) {}

    void beginObject();
    void key(std::string_view name);
    void endObject();
    void beginArray();
    void endArray();
    // A whole value: an array element, or the value after key().
    void value(const nlohmann::json& value);
    // The member `name` with a whole value.
    void member(std::string_view name, const nlohmann::json& value);
    // Appends to `out` the bytes value() gives for an element of a list, preceded in JSON
    // by a comma unless it is the first of `out`; touches nothing of the stream, so
    // records can be encoded on other threads.
    void encodeElement(const nlohmann::json& value, std::vector<std::uint8_t>& out) const;
    // Elements encoded by encodeElement into one block, as value() would have written them
    // one by one.
    void elements(const std::vector<std::uint8_t>& bytes);

    // Hands what is buffered to the sink. False when the sink refused any bytes so far.
    bool flush();
    [[nodiscard]] bool ok() const { return ok_; }

private:
    void separate();
    void append(const std::uint8_t* bytes, std::size_t size);
    void append(char c);

    bool ubjson_;
    Sink sink_;
    std::vector<std::uint8_t> buffer_;
    // Per open container: whether the next member or element is its first (JSON commas).
    std::vector<bool> first_;
    bool afterKey_ = false;
    bool ok_ = true;
};
