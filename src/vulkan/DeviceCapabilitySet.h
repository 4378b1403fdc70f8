#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>

// Ids of what the device can do and which work-arounds are on; every part of the
// renderer that behaves differently by device tests one of these.
enum class DeviceCapability : std::uint8_t {
    Anisotropy2x = 0,
    Anisotropy4x = 1,
    Anisotropy8x = 2,
    Anisotropy16x = 3,
    DeferredHostOperations = 7,
    DepthResolveAverage = 8,
    DedicatedDeviceMemory = 9,
    DynamicRendering = 10,
    IndexTypeUint8 = 11,
    IntelMesaAtomic64Fix = 12,
    IntelFloat16Fix = 13,
    Msaa2x = 17,
    Msaa4x = 18,
    Msaa8x = 19,
    ShaderSmBuiltins = 21,
    PipelineCache = 22,
    PresentId = 24,
    PresentWait = 25,
    DedicatedTransferQueue = 28,
    Atomic64 = 29,
    Float16 = 30,
    ShaderInt64 = 31,
    StorageImageMultisample = 32,
    Swapchain = 33,
    QueueTimestamps = 34,
    ThreadedRecording = 35,
    ValidationLayer = 36,
    WideLines = 38,
    // Storage images may be written through programs that name no format.
    StorageWriteWithoutFormat = 39,
    // Points wider than one pixel.
    LargePoints = 40,
};

class DeviceCapabilitySet {
public:
    DeviceCapabilitySet() : mutex_(std::make_shared<std::mutex>()) { ids_.max_load_factor(1.0f); }
    virtual ~DeviceCapabilitySet() = default;

    void insert(DeviceCapability id) {
        std::lock_guard lock(*mutex_);
        ids_.insert(static_cast<std::uint8_t>(id));
    }
    void erase(DeviceCapability id) {
        std::lock_guard lock(*mutex_);
        ids_.erase(static_cast<std::uint8_t>(id));
    }
    // Without the lock: the set is written only while the device is created, before any reader.
    bool contains(DeviceCapability id) const { return ids_.count(static_cast<std::uint8_t>(id)) != 0; }
    const std::unordered_set<std::uint8_t>& ids() const { return ids_; }

private:
    std::shared_ptr<std::mutex> mutex_;
    std::unordered_set<std::uint8_t> ids_;
};
