/*
 * Helpers for GPU data tests: one records Qt warnings and errors, the others turn buffers and
 * values into byte vectors that can be compared.
 */
#pragma once

#include "vulkan/GpuBuffer.h"

#include <QtGlobal>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace gpurenderdata {

// Warnings and errors logged while it lives.
class LogCapture {
public:
    LogCapture() {
        std::lock_guard lock(mutex());
        // The lines are shared by all captures, so a new one starts empty and also wipes what an
        // enclosing one had gathered.
        lines().clear();
        previous_ = qInstallMessageHandler(&LogCapture::record);
    }
    ~LogCapture() { qInstallMessageHandler(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::vector<std::string> messages() const {
        std::lock_guard lock(mutex());
        return lines();
    }

private:
    // Qt takes a plain function pointer as handler, so record is static and its state must be too.
    // The mutex is needed because messages can come from several threads.
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> l;
        return l;
    }
    static void record(QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtDebugMsg || type == QtInfoMsg) return;
        std::lock_guard lock(mutex());
        lines().push_back(text.toStdString());
    }
    QtMessageHandler previous_ = nullptr;
};

// The buffer's bytes read through a mapping (the software device's memory is
// host-visible); empty when it cannot be mapped.
inline std::vector<std::uint8_t> mappedBytes(GpuBuffer& buffer) {
    std::vector<std::uint8_t> bytes;
    if (!buffer.buffer || !buffer.has(BufferProperty::HostVisible)) return bytes;
    const bool wasMapped = buffer.mapped != nullptr;
    if (!wasMapped && !buffer.map()) return bytes;
    // Makes device writes visible to the host when the memory is not coherent.
    buffer.invalidate();
    bytes.resize(static_cast<std::size_t>(buffer.size()));
    std::memcpy(bytes.data(), buffer.mapped, bytes.size());
    // A mapping the caller already held is left open.
    if (!wasMapped) buffer.unmap();
    return bytes;
}

template <typename T> std::vector<std::uint8_t> bytesOf(const T& value) {
    std::vector<std::uint8_t> bytes(sizeof(T));
    // Padding bytes are copied as well, and T must be trivially copyable.
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

} // namespace gpurenderdata
