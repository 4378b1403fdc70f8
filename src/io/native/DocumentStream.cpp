#include "io/native/DocumentStream.h"

#include <string>

#include <nlohmann/json.hpp>

namespace {

// Bytes are handed on in blocks of this size: large enough for disk speed, small beside a
// large document.
constexpr std::size_t kFlushSize = std::size_t{1} << 20;

}  // namespace

void DocumentStream::append(const std::uint8_t* bytes, std::size_t size) {
    buffer_.insert(buffer_.end(), bytes, bytes + size);
    if (buffer_.size() >= kFlushSize) flush();
}

void DocumentStream::append(char c) {
    const auto byte = static_cast<std::uint8_t>(c);
    append(&byte, 1);
}

bool DocumentStream::flush() {
    if (!buffer_.empty() && ok_) ok_ = sink_(buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok_;
}

// JSON puts a comma before every member or element but the first of its container.
void DocumentStream::separate() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (first_.empty()) return;
    if (!first_.back() && !ubjson_) append(',');
    first_.back() = false;
}

void DocumentStream::beginObject() {
    separate();
    append('{');
    first_.push_back(true);
}

void DocumentStream::beginArray() {
    separate();
    append('[');
    first_.push_back(true);
}

void DocumentStream::endObject() {
    first_.pop_back();
    append('}');
}

void DocumentStream::endArray() {
    first_.pop_back();
    append(']');
}

void DocumentStream::key(std::string_view name) {
    separate();
    const nlohmann::json text = std::string(name);
    if (ubjson_) {
        // A key is a string without its 'S' marker.
        const std::vector<std::uint8_t> bytes = nlohmann::json::to_ubjson(text);
        append(bytes.data() + 1, bytes.size() - 1);
    } else {
        const std::string bytes = text.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        append(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        append(':');
    }
    afterKey_ = true;
}

void DocumentStream::value(const nlohmann::json& value) {
    separate();
    if (ubjson_) {
        // Straight into the buffer: most values are one small record each.
        nlohmann::json::to_ubjson(value, buffer_);
        if (buffer_.size() >= kFlushSize) flush();
    } else {
        const std::string bytes = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        append(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
}

void DocumentStream::member(std::string_view name, const nlohmann::json& value) {
    key(name);
    this->value(value);
}

void DocumentStream::encodeElement(const nlohmann::json& value, std::vector<std::uint8_t>& out) const {
    if (ubjson_) {
        nlohmann::json::to_ubjson(value, out);
        return;
    }
    if (!out.empty()) out.push_back(',');
    const std::string bytes = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void DocumentStream::elements(const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) return;
    separate();
    append(bytes.data(), bytes.size());
}
