// A developer's Vulkan layer (VK_LAYER_VX_count) that counts what each submitted command
// buffer records of the commands that make the software device fan work out to its threads,
// wait for them or copy on its queue thread: dispatches (their workgroup grids, "ind" for an
// indirect one), draws, renderings, barriers (those after work: the device waits there),
// events, updates, fills, copies and clears, with the submit's semaphores. One line a
// submit and one a present, to the file $VX_COUNT_OUT or to standard error; the fence and
// semaphore waits of the device once it is destroyed. bench/vulkan/renderer/count-commands
// runs a program with it.
#include <vulkan/vk_layer.h>
#include <vulkan/vulkan.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

// The values index both Counts::n and kNames, so the order here and there must agree and kKinds
// must stay last, since it sizes both arrays. FlushBarrier, SmallDispatch and Workgroups are not
// passed to note as kinds; they are derived counts, raised alongside a barrier or a dispatch.
enum Kind {
    Dispatch, DispatchIndirect, Draw, DrawIndexed, DrawIndirect, DrawIndexedIndirect, BeginRendering, BeginRenderPass,
    Barrier, FlushBarrier, SetEvent, WaitEvents, ResetEvent, UpdateBuffer, FillBuffer, CopyBuffer, CopyImage,
    BlitImage, CopyBufferToImage, CopyImageToBuffer, ClearColorImage, ClearDepth, ClearAttachments, Timestamp,
    ResetQueryPool, PushConstants, PushDescriptors, BindPipeline, ExecuteCommands, SmallDispatch, Workgroups,
    kKinds
};
// Entries match Kind by position. The array's size is fixed by kKinds, so a name forgotten at the
// end would compile and leave a null pointer for the "%s" in writeSubmit.
const char* kNames[kKinds] = {"dispatch", "dispatchIndirect", "draw", "drawIndexed", "drawIndirect",
                              "drawIndexedIndirect", "beginRendering", "beginRenderPass", "barrier",
                              "flushBarrier", "setEvent", "waitEvents", "resetEvent", "updateBuffer", "fillBuffer",
                              "copyBuffer", "copyImage", "blitImage", "copyBufferToImage", "copyImageToBuffer",
                              "clearColorImage", "clearDepth", "clearAttachments", "timestamp", "resetQueryPool",
                              "pushConstants", "pushDescriptors", "bindPipeline", "executeCommands",
                              "dispatchUnder16Groups", "workgroups"};

// What one command buffer has recorded since it was last begun. The array is zeroed on
// construction, which also lets writeSubmit use a fresh Counts as its running sum.
struct Counts {
    std::array<unsigned long long, kKinds> n{};
    // Set by a command that counts as work and cleared by the next barrier or event wait, which is
    // how note tells a barrier that follows work from one that follows another barrier.
    bool workSinceBarrier = false;
    // Dispatch grids in recording order, each followed by a space, as in "4x2x1 ind ".
    std::string shapes;
};

// Held for every access to buffers and submitIndex, because command buffers may be recorded on
// several threads at once. It is not recursive, so note and writeSubmit must be called without it.
std::mutex mutex;
// Entries are not removed after a submit, so a command buffer submitted twice adds its counts to
// both lines. Beginning it again is what clears them.
std::unordered_map<VkCommandBuffer, Counts> buffers;
FILE* out = nullptr;
// Numbers the submit lines from 0. It goes up once for each submit info, not once for each queue
// call, and presents do not take a number.
unsigned long long submitIndex = 0;

// The next layer's or driver's lookup functions. They are null until my_vkCreateInstance and
// my_vkCreateDevice take them from the loader's link chain.
PFN_vkGetInstanceProcAddr nextGipa = nullptr;
PFN_vkGetDeviceProcAddr nextGdpa = nullptr;

// Adds one command to its command buffer's counts. A barrier or event wait counts as a flush only
// if work came since the previous one: dispatch, barrier, barrier gives barrier=2 and
// flushBarrier=1. Commands that are neither leave the flag as it is.
void note(VkCommandBuffer cb, Kind kind, bool work) {
    std::lock_guard lock(mutex);
    // A command buffer not seen before gets a zeroed entry here.
    Counts& c = buffers[cb];
    ++c.n[kind];
    if (kind == Barrier || kind == WaitEvents) {
        if (c.workSinceBarrier) ++c.n[FlushBarrier];
        c.workSinceBarrier = false;
    } else if (work) {
        c.workSinceBarrier = true;
    }
}

// Opens the destination on the first call and keeps it for later ones. It takes no lock of its own
// because writeSubmit and the present wrapper call it with the mutex already held.
FILE* output() {
    if (!out) {
        const char* path = std::getenv("VX_COUNT_OUT");
        // Mode "w" empties a file left by an earlier run.
        out = path ? std::fopen(path, "w") : stderr;
        // A path that cannot be opened falls back to standard error, so callers always get a
        // usable stream.
        if (!out) out = stderr;
    }
    return out;
}

// Sums the counts of one submit's command buffers and writes them as a single line, leaving out
// kinds that are zero. A submit without command buffers still gets its line, with cbs=0 and its
// semaphore counts.
void writeSubmit(VkCommandBuffer const* cbs, uint32_t count, uint32_t waits, uint32_t signals) {
    std::lock_guard lock(mutex);
    Counts total;
    for (uint32_t i = 0; i < count; ++i) {
        auto it = buffers.find(cbs[i]);
        // An unknown command buffer adds no counts, though it is still included in the cbs figure.
        if (it == buffers.end()) continue;
        for (int k = 0; k < kKinds; ++k) total.n[k] += it->second.n[k];
        total.shapes += it->second.shapes;
    }
    FILE* f = output();
    std::fprintf(f, "submit %llu cbs=%u waitSemaphores=%u signalSemaphores=%u", submitIndex++, count, waits, signals);
    for (int k = 0; k < kKinds; ++k)
        if (total.n[k]) std::fprintf(f, " %s=%llu", kNames[k], total.n[k]);
    if (!total.shapes.empty()) std::fprintf(f, " grids=[%s]", total.shapes.c_str());
    std::fprintf(f, "\n");
    // Flushed line by line, so what was written survives if the program ends abruptly.
    std::fflush(f);
}

#define NEXT(name) static PFN_##name next_##name = nullptr;
// Defines the pointer to the next implementation and a wrapper that counts the call and then
// passes it on unchanged. The parameter list and the argument list are each passed in parentheses,
// which keeps their commas from splitting the macro arguments. The first parameter has to be
// called commandBuffer, since the body uses that name.
#define WRAP(name, kind, work, params, args)                                                                     \
    PFN_##name next_##name = nullptr;                                                                                \
    VKAPI_ATTR void VKAPI_CALL my_##name params {                                                                  \
        note(commandBuffer, kind, work);                                                                             \
        next_##name args;                                                                                            \
    }

// Written out rather than made with WRAP because it also adds to the grid list.
PFN_vkCmdDispatchIndirect next_vkCmdDispatchIndirect = nullptr;
VKAPI_ATTR void VKAPI_CALL my_vkCmdDispatchIndirect(VkCommandBuffer commandBuffer, VkBuffer b, VkDeviceSize o) {
    note(commandBuffer, DispatchIndirect, true);
    {
        std::lock_guard lock(mutex);
        // The group counts lie in a buffer that is read when the command executes, so only a
        // marker can be noted here and nothing is added to the workgroup total.
        buffers[commandBuffer].shapes += "ind ";
    }
    next_vkCmdDispatchIndirect(commandBuffer, b, o);
}
// The third argument says whether the command is work for the next barrier to wait on. It is true
// for draws, the start of a rendering, transfers, clears and executed secondary buffers, and false
// for barriers, events, timestamps, query resets, push constants, descriptors and pipeline binds.
// Core and KHR names of one command share a kind but keep separate next pointers, as a program may
// look up either.
WRAP(vkCmdDraw, Draw, true, (VkCommandBuffer commandBuffer, uint32_t a, uint32_t b, uint32_t c, uint32_t d),
     (commandBuffer, a, b, c, d))
WRAP(vkCmdDrawIndexed, DrawIndexed, true,
     (VkCommandBuffer commandBuffer, uint32_t a, uint32_t b, uint32_t c, int32_t d, uint32_t e),
     (commandBuffer, a, b, c, d, e))
WRAP(vkCmdDrawIndirect, DrawIndirect, true,
     (VkCommandBuffer commandBuffer, VkBuffer b, VkDeviceSize o, uint32_t n, uint32_t s), (commandBuffer, b, o, n, s))
WRAP(vkCmdDrawIndexedIndirect, DrawIndexedIndirect, true,
     (VkCommandBuffer commandBuffer, VkBuffer b, VkDeviceSize o, uint32_t n, uint32_t s), (commandBuffer, b, o, n, s))
WRAP(vkCmdBeginRendering, BeginRendering, true, (VkCommandBuffer commandBuffer, const VkRenderingInfo* i),
     (commandBuffer, i))
WRAP(vkCmdBeginRenderingKHR, BeginRendering, true, (VkCommandBuffer commandBuffer, const VkRenderingInfo* i),
     (commandBuffer, i))
WRAP(vkCmdBeginRenderPass, BeginRenderPass, true,
     (VkCommandBuffer commandBuffer, const VkRenderPassBeginInfo* i, VkSubpassContents c), (commandBuffer, i, c))
WRAP(vkCmdBeginRenderPass2, BeginRenderPass, true,
     (VkCommandBuffer commandBuffer, const VkRenderPassBeginInfo* i, const VkSubpassBeginInfo* c),
     (commandBuffer, i, c))
WRAP(vkCmdPipelineBarrier, Barrier, false,
     (VkCommandBuffer commandBuffer, VkPipelineStageFlags a, VkPipelineStageFlags b, VkDependencyFlags c, uint32_t d,
      const VkMemoryBarrier* e, uint32_t f, const VkBufferMemoryBarrier* g, uint32_t h,
      const VkImageMemoryBarrier* i),
     (commandBuffer, a, b, c, d, e, f, g, h, i))
WRAP(vkCmdPipelineBarrier2, Barrier, false, (VkCommandBuffer commandBuffer, const VkDependencyInfo* d),
     (commandBuffer, d))
WRAP(vkCmdPipelineBarrier2KHR, Barrier, false, (VkCommandBuffer commandBuffer, const VkDependencyInfo* d),
     (commandBuffer, d))
WRAP(vkCmdSetEvent, SetEvent, false, (VkCommandBuffer commandBuffer, VkEvent e, VkPipelineStageFlags s),
     (commandBuffer, e, s))
WRAP(vkCmdSetEvent2, SetEvent, false, (VkCommandBuffer commandBuffer, VkEvent e, const VkDependencyInfo* d),
     (commandBuffer, e, d))
WRAP(vkCmdResetEvent, ResetEvent, false, (VkCommandBuffer commandBuffer, VkEvent e, VkPipelineStageFlags s),
     (commandBuffer, e, s))
WRAP(vkCmdWaitEvents2, WaitEvents, false,
     (VkCommandBuffer commandBuffer, uint32_t n, const VkEvent* e, const VkDependencyInfo* d),
     (commandBuffer, n, e, d))
WRAP(vkCmdUpdateBuffer, UpdateBuffer, true,
     (VkCommandBuffer commandBuffer, VkBuffer b, VkDeviceSize o, VkDeviceSize s, const void* d),
     (commandBuffer, b, o, s, d))
WRAP(vkCmdFillBuffer, FillBuffer, true,
     (VkCommandBuffer commandBuffer, VkBuffer b, VkDeviceSize o, VkDeviceSize s, uint32_t d),
     (commandBuffer, b, o, s, d))
WRAP(vkCmdCopyBuffer, CopyBuffer, true,
     (VkCommandBuffer commandBuffer, VkBuffer a, VkBuffer b, uint32_t n, const VkBufferCopy* r),
     (commandBuffer, a, b, n, r))
WRAP(vkCmdCopyImage, CopyImage, true,
     (VkCommandBuffer commandBuffer, VkImage a, VkImageLayout la, VkImage b, VkImageLayout lb, uint32_t n,
      const VkImageCopy* r),
     (commandBuffer, a, la, b, lb, n, r))
WRAP(vkCmdBlitImage, BlitImage, true,
     (VkCommandBuffer commandBuffer, VkImage a, VkImageLayout la, VkImage b, VkImageLayout lb, uint32_t n,
      const VkImageBlit* r, VkFilter f),
     (commandBuffer, a, la, b, lb, n, r, f))
WRAP(vkCmdCopyBufferToImage, CopyBufferToImage, true,
     (VkCommandBuffer commandBuffer, VkBuffer a, VkImage b, VkImageLayout l, uint32_t n, const VkBufferImageCopy* r),
     (commandBuffer, a, b, l, n, r))
WRAP(vkCmdCopyImageToBuffer, CopyImageToBuffer, true,
     (VkCommandBuffer commandBuffer, VkImage a, VkImageLayout l, VkBuffer b, uint32_t n, const VkBufferImageCopy* r),
     (commandBuffer, a, l, b, n, r))
WRAP(vkCmdClearColorImage, ClearColorImage, true,
     (VkCommandBuffer commandBuffer, VkImage i, VkImageLayout l, const VkClearColorValue* c, uint32_t n,
      const VkImageSubresourceRange* r),
     (commandBuffer, i, l, c, n, r))
WRAP(vkCmdClearDepthStencilImage, ClearDepth, true,
     (VkCommandBuffer commandBuffer, VkImage i, VkImageLayout l, const VkClearDepthStencilValue* c, uint32_t n,
      const VkImageSubresourceRange* r),
     (commandBuffer, i, l, c, n, r))
WRAP(vkCmdClearAttachments, ClearAttachments, true,
     (VkCommandBuffer commandBuffer, uint32_t n, const VkClearAttachment* a, uint32_t m, const VkClearRect* r),
     (commandBuffer, n, a, m, r))
WRAP(vkCmdWriteTimestamp, Timestamp, false,
     (VkCommandBuffer commandBuffer, VkPipelineStageFlagBits s, VkQueryPool p, uint32_t q), (commandBuffer, s, p, q))
WRAP(vkCmdWriteTimestamp2, Timestamp, false,
     (VkCommandBuffer commandBuffer, VkPipelineStageFlags2 s, VkQueryPool p, uint32_t q), (commandBuffer, s, p, q))
WRAP(vkCmdResetQueryPool, ResetQueryPool, false,
     (VkCommandBuffer commandBuffer, VkQueryPool p, uint32_t a, uint32_t b), (commandBuffer, p, a, b))
WRAP(vkCmdPushConstants, PushConstants, false,
     (VkCommandBuffer commandBuffer, VkPipelineLayout l, VkShaderStageFlags s, uint32_t o, uint32_t n, const void* d),
     (commandBuffer, l, s, o, n, d))
WRAP(vkCmdPushDescriptorSetKHR, PushDescriptors, false,
     (VkCommandBuffer commandBuffer, VkPipelineBindPoint p, VkPipelineLayout l, uint32_t s, uint32_t n,
      const VkWriteDescriptorSet* w),
     (commandBuffer, p, l, s, n, w))
WRAP(vkCmdBindPipeline, BindPipeline, false, (VkCommandBuffer commandBuffer, VkPipelineBindPoint p, VkPipeline q),
     (commandBuffer, p, q))
WRAP(vkCmdExecuteCommands, ExecuteCommands, true,
     (VkCommandBuffer commandBuffer, uint32_t n, const VkCommandBuffer* c), (commandBuffer, n, c))

PFN_vkCmdDispatch next_vkCmdDispatch = nullptr;
// Besides the call itself, this records how large the dispatch is. The lock is taken a second time
// only after note has released it, and is released again before the call goes on to the driver.
VKAPI_ATTR void VKAPI_CALL my_vkCmdDispatch(VkCommandBuffer commandBuffer, uint32_t x, uint32_t y, uint32_t z) {
    note(commandBuffer, Dispatch, true);
    {
        std::lock_guard lock(mutex);
        Counts& c = buffers[commandBuffer];
        // The leading 1ull makes the product 64-bit. In 32 bits a grid of 65536 x 65536 x 1 would
        // wrap to 0 and pass for a small one.
        const unsigned long long groups = 1ull * x * y * z;
        c.n[Workgroups] += groups;
        // Below 16 groups the dispatch is counted as small and its grid is listed: 4x2x1 has 8
        // groups and appears, 16x1x1 does not.
        if (groups < 16) {
            ++c.n[SmallDispatch];
            c.shapes += std::to_string(x) + "x" + std::to_string(y) + "x" + std::to_string(z) + " ";
        }
    }
    next_vkCmdDispatch(commandBuffer, x, y, z);
}

PFN_vkCmdDispatchBase next_vkCmdDispatchBase = nullptr;
PFN_vkCmdDispatchBaseKHR next_vkCmdDispatchBaseKHR = nullptr;
// Serves both the core and the KHR name. The base offsets only move the range of group ids, so
// they play no part in the counts. OURS hands out either wrapper only if its own next pointer was
// found, so at least one of the two pointers used below is set.
VKAPI_ATTR void VKAPI_CALL my_vkCmdDispatchBase(VkCommandBuffer commandBuffer, uint32_t bx, uint32_t by, uint32_t bz,
                                                uint32_t x, uint32_t y, uint32_t z) {
    note(commandBuffer, Dispatch, true);
    {
        std::lock_guard lock(mutex);
        Counts& c = buffers[commandBuffer];
        const unsigned long long groups = 1ull * x * y * z;
        c.n[Workgroups] += groups;
        c.shapes += std::to_string(x) + "x" + std::to_string(y) + " ";
        if (groups < 16) ++c.n[SmallDispatch];
    }
    (next_vkCmdDispatchBase ? next_vkCmdDispatchBase : next_vkCmdDispatchBaseKHR)(commandBuffer, bx, by, bz, x, y, z);
}

// Forwards to the core wrapper so the counting is written once; that wrapper picks whichever next
// pointer exists.
VKAPI_ATTR void VKAPI_CALL my_vkCmdDispatchBaseKHR(VkCommandBuffer commandBuffer, uint32_t bx, uint32_t by,
                                                   uint32_t bz, uint32_t x, uint32_t y, uint32_t z) {
    my_vkCmdDispatchBase(commandBuffer, bx, by, bz, x, y, z);
}

PFN_vkBeginCommandBuffer next_vkBeginCommandBuffer = nullptr;
// Starts the counts afresh, since beginning a command buffer discards its earlier recording. This
// also covers a handle that the driver has given out again after a free.
VKAPI_ATTR VkResult VKAPI_CALL my_vkBeginCommandBuffer(VkCommandBuffer cb, const VkCommandBufferBeginInfo* i) {
    {
        std::lock_guard lock(mutex);
        buffers[cb] = Counts{};
    }
    return next_vkBeginCommandBuffer(cb, i);
}

PFN_vkQueueSubmit next_vkQueueSubmit = nullptr;
// Writes one line for each VkSubmitInfo before passing the call on, so the line is there even if
// the submit fails. A call with no infos, such as one that only signals a fence, writes nothing.
VKAPI_ATTR VkResult VKAPI_CALL my_vkQueueSubmit(VkQueue q, uint32_t n, const VkSubmitInfo* s, VkFence f) {
    for (uint32_t i = 0; i < n; ++i)
        writeSubmit(s[i].pCommandBuffers, s[i].commandBufferCount, s[i].waitSemaphoreCount,
                    s[i].signalSemaphoreCount);
    return next_vkQueueSubmit(q, n, s, f);
}
// VkSubmitInfo2 wraps each command buffer in a structure of its own, so the handles are first
// gathered into the plain array that writeSubmit takes.
void writeSubmits2(uint32_t n, const VkSubmitInfo2* s) {
    for (uint32_t i = 0; i < n; ++i) {
        VkCommandBuffer cbs[64];
        // The local array sets the limit: handles past the 64th are left out of both the sums and
        // the cbs figure.
        const uint32_t count = s[i].commandBufferInfoCount < 64 ? s[i].commandBufferInfoCount : 64;
        for (uint32_t j = 0; j < count; ++j) cbs[j] = s[i].pCommandBufferInfos[j].commandBuffer;
        writeSubmit(cbs, count, s[i].waitSemaphoreInfoCount, s[i].signalSemaphoreInfoCount);
    }
}
PFN_vkQueueSubmit2 next_vkQueueSubmit2 = nullptr;
VKAPI_ATTR VkResult VKAPI_CALL my_vkQueueSubmit2(VkQueue q, uint32_t n, const VkSubmitInfo2* s, VkFence f) {
    writeSubmits2(n, s);
    return next_vkQueueSubmit2(q, n, s, f);
}
// Same counting as the core name, but with a separate pointer, because a device may offer only one
// of the two.
PFN_vkQueueSubmit2KHR next_vkQueueSubmit2KHR = nullptr;
VKAPI_ATTR VkResult VKAPI_CALL my_vkQueueSubmit2KHR(VkQueue q, uint32_t n, const VkSubmitInfo2* s, VkFence f) {
    writeSubmits2(n, s);
    return next_vkQueueSubmit2KHR(q, n, s, f);
}
PFN_vkQueuePresentKHR next_vkQueuePresentKHR = nullptr;
// Takes the mutex so that a present line cannot fall in the middle of a submit line from another
// thread.
VKAPI_ATTR VkResult VKAPI_CALL my_vkQueuePresentKHR(VkQueue q, const VkPresentInfoKHR* p) {
    {
        std::lock_guard lock(mutex);
        std::fprintf(output(), "present waitSemaphores=%u\n", p->waitSemaphoreCount);
        std::fflush(output());
    }
    return next_vkQueuePresentKHR(q, p);
}
PFN_vkWaitForFences next_vkWaitForFences = nullptr;
// Counts calls, not fences: waiting for three fences at once adds one.
unsigned long long fenceWaits = 0;
VKAPI_ATTR VkResult VKAPI_CALL my_vkWaitForFences(VkDevice d, uint32_t n, const VkFence* f, VkBool32 a, uint64_t t) {
    ++fenceWaits;
    return next_vkWaitForFences(d, n, f, a, t);
}
PFN_vkGetFenceStatus next_vkGetFenceStatus = nullptr;
// Status queries are kept apart from waits because they return at once instead of blocking.
unsigned long long fenceStatus = 0;
VKAPI_ATTR VkResult VKAPI_CALL my_vkGetFenceStatus(VkDevice d, VkFence f) {
    ++fenceStatus;
    return next_vkGetFenceStatus(d, f);
}
PFN_vkWaitSemaphores next_vkWaitSemaphores = nullptr;
unsigned long long semaphoreWaits = 0;
VKAPI_ATTR VkResult VKAPI_CALL my_vkWaitSemaphores(VkDevice d, const VkSemaphoreWaitInfo* i, uint64_t t) {
    ++semaphoreWaits;
    return next_vkWaitSemaphores(d, i, t);
}
PFN_vkDestroyDevice next_vkDestroyDevice = nullptr;
// Reports the wait totals, which have no line of their own before this. They are not reset, so a
// device destroyed later in the same process reports the sum so far.
VKAPI_ATTR void VKAPI_CALL my_vkDestroyDevice(VkDevice d, const VkAllocationCallbacks* a) {
    std::fprintf(output(), "device end fenceWaits=%llu fenceStatus=%llu semaphoreWaits=%llu\n", fenceWaits,
                 fenceStatus, semaphoreWaits);
    std::fflush(output());
    next_vkDestroyDevice(d, a);
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL my_vkGetDeviceProcAddr(VkDevice device, const char* name);

// Looks up the next implementation by the stringized name. The result is null when the device does
// not offer the command, and OURS relies on that. The semicolon is part of the macro, so uses can
// follow each other directly.
#define RESOLVE(name)                                                                                               \
    next_##name = reinterpret_cast<PFN_##name>(nextGdpa(device, #name));

// Fills the next pointers; nextGdpa must be set first. A newly wrapped command needs three
// entries: its wrapper, a line here and one in my_vkGetDeviceProcAddr. Without the line here its
// pointer stays null and the command passes by uncounted; without the other the wrapper is never
// handed out.
void resolveAll(VkDevice device) {
    RESOLVE(vkCmdDispatch) RESOLVE(vkCmdDispatchBase) RESOLVE(vkCmdDispatchBaseKHR) RESOLVE(vkCmdDispatchIndirect) RESOLVE(vkCmdDraw) RESOLVE(vkCmdDrawIndexed)
    RESOLVE(vkCmdDrawIndirect) RESOLVE(vkCmdDrawIndexedIndirect) RESOLVE(vkCmdBeginRendering)
    RESOLVE(vkCmdBeginRenderingKHR) RESOLVE(vkCmdBeginRenderPass) RESOLVE(vkCmdBeginRenderPass2)
    RESOLVE(vkCmdPipelineBarrier) RESOLVE(vkCmdPipelineBarrier2) RESOLVE(vkCmdPipelineBarrier2KHR)
    RESOLVE(vkCmdSetEvent) RESOLVE(vkCmdSetEvent2) RESOLVE(vkCmdResetEvent) RESOLVE(vkCmdWaitEvents2)
    RESOLVE(vkCmdUpdateBuffer) RESOLVE(vkCmdFillBuffer) RESOLVE(vkCmdCopyBuffer) RESOLVE(vkCmdCopyImage)
    RESOLVE(vkCmdBlitImage) RESOLVE(vkCmdCopyBufferToImage) RESOLVE(vkCmdCopyImageToBuffer)
    RESOLVE(vkCmdClearColorImage) RESOLVE(vkCmdClearDepthStencilImage) RESOLVE(vkCmdClearAttachments)
    RESOLVE(vkCmdWriteTimestamp) RESOLVE(vkCmdWriteTimestamp2) RESOLVE(vkCmdResetQueryPool)
    RESOLVE(vkCmdPushConstants) RESOLVE(vkCmdPushDescriptorSetKHR) RESOLVE(vkCmdBindPipeline)
    RESOLVE(vkCmdExecuteCommands) RESOLVE(vkBeginCommandBuffer) RESOLVE(vkQueueSubmit) RESOLVE(vkQueueSubmit2)
    RESOLVE(vkQueueSubmit2KHR) RESOLVE(vkQueuePresentKHR) RESOLVE(vkWaitForFences) RESOLVE(vkGetFenceStatus)
    RESOLVE(vkWaitSemaphores) RESOLVE(vkDestroyDevice)
}

// Joins the device's layer chain: finds the loader's link, takes the next lookup functions from
// it, moves the link on, creates the device through the next layer and then resolves the commands
// to wrap.
VKAPI_ATTR VkResult VKAPI_CALL my_vkCreateDevice(VkPhysicalDevice physical, const VkDeviceCreateInfo* info,
                                                 const VkAllocationCallbacks* allocator, VkDevice* device) {
    // The loader passes the chain as const, yet a layer is expected to advance the link in place,
    // hence the cast.
    auto* link = const_cast<VkLayerDeviceCreateInfo*>(static_cast<const VkLayerDeviceCreateInfo*>(info->pNext));
    // The loader adds several structures with this same sType, so the function field must be
    // checked too before the union member is read.
    while (link && !(link->sType == VK_STRUCTURE_TYPE_LOADER_DEVICE_CREATE_INFO && link->function == VK_LAYER_LINK_INFO))
        link = const_cast<VkLayerDeviceCreateInfo*>(static_cast<const VkLayerDeviceCreateInfo*>(link->pNext));
    if (!link) return VK_ERROR_INITIALIZATION_FAILED;
    PFN_vkGetInstanceProcAddr gipa = link->u.pLayerInfo->pfnNextGetInstanceProcAddr;
    // Both pointers are read before the link moves on, as afterwards it describes the next layer.
    nextGdpa = link->u.pLayerInfo->pfnNextGetDeviceProcAddr;
    // Without this step the next layer would find this layer's link again instead of its own.
    link->u.pLayerInfo = link->u.pLayerInfo->pNext;
    auto create = reinterpret_cast<PFN_vkCreateDevice>(gipa(VK_NULL_HANDLE, "vkCreateDevice"));
    const VkResult result = create(physical, info, allocator, device);
    // Resolved only on success, because the lookup needs a valid device handle.
    if (result == VK_SUCCESS) resolveAll(*device);
    return result;
}

// The same link handling for the instance. No further instance commands are wrapped, so keeping
// nextGipa for later lookups is enough.
VKAPI_ATTR VkResult VKAPI_CALL my_vkCreateInstance(const VkInstanceCreateInfo* info,
                                                   const VkAllocationCallbacks* allocator, VkInstance* instance) {
    auto* link = const_cast<VkLayerInstanceCreateInfo*>(static_cast<const VkLayerInstanceCreateInfo*>(info->pNext));
    while (link &&
           !(link->sType == VK_STRUCTURE_TYPE_LOADER_INSTANCE_CREATE_INFO && link->function == VK_LAYER_LINK_INFO))
        link = const_cast<VkLayerInstanceCreateInfo*>(static_cast<const VkLayerInstanceCreateInfo*>(link->pNext));
    if (!link) return VK_ERROR_INITIALIZATION_FAILED;
    nextGipa = link->u.pLayerInfo->pfnNextGetInstanceProcAddr;
    link->u.pLayerInfo = link->u.pLayerInfo->pNext;
    // Creating an instance is a global command, so it is looked up with a null instance.
    auto create = reinterpret_cast<PFN_vkCreateInstance>(nextGipa(VK_NULL_HANDLE, "vkCreateInstance"));
    return create(info, allocator, instance);
}

// Returns the wrapper only when the next implementation exists. Otherwise the lookup falls
// through, and the program learns that the command is missing instead of getting a wrapper that
// would call a null pointer.
#define OURS(name)                                                                                                 \
    if (std::strcmp(pName, #name) == 0 && next_##name) return reinterpret_cast<PFN_vkVoidFunction>(my_##name);

// Compares the name with each wrapped command in turn and passes an unmatched one to the next
// layer, so commands that are not counted bypass this layer entirely.
VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL my_vkGetDeviceProcAddr(VkDevice device, const char* pName) {
    // Answers with itself, so lookups made through the returned pointer keep reaching the
    // wrappers.
    if (std::strcmp(pName, "vkGetDeviceProcAddr") == 0)
        return reinterpret_cast<PFN_vkVoidFunction>(my_vkGetDeviceProcAddr);
    OURS(vkCmdDispatch) OURS(vkCmdDispatchBase) OURS(vkCmdDispatchBaseKHR) OURS(vkCmdDispatchIndirect) OURS(vkCmdDraw) OURS(vkCmdDrawIndexed) OURS(vkCmdDrawIndirect)
    OURS(vkCmdDrawIndexedIndirect) OURS(vkCmdBeginRendering) OURS(vkCmdBeginRenderingKHR) OURS(vkCmdBeginRenderPass)
    OURS(vkCmdBeginRenderPass2) OURS(vkCmdPipelineBarrier) OURS(vkCmdPipelineBarrier2) OURS(vkCmdPipelineBarrier2KHR)
    OURS(vkCmdSetEvent) OURS(vkCmdSetEvent2) OURS(vkCmdResetEvent) OURS(vkCmdWaitEvents2) OURS(vkCmdUpdateBuffer)
    OURS(vkCmdFillBuffer) OURS(vkCmdCopyBuffer) OURS(vkCmdCopyImage) OURS(vkCmdBlitImage) OURS(vkCmdCopyBufferToImage)
    OURS(vkCmdCopyImageToBuffer) OURS(vkCmdClearColorImage) OURS(vkCmdClearDepthStencilImage)
    OURS(vkCmdClearAttachments) OURS(vkCmdWriteTimestamp) OURS(vkCmdWriteTimestamp2) OURS(vkCmdResetQueryPool)
    OURS(vkCmdPushConstants) OURS(vkCmdPushDescriptorSetKHR) OURS(vkCmdBindPipeline) OURS(vkCmdExecuteCommands)
    OURS(vkBeginCommandBuffer) OURS(vkQueueSubmit) OURS(vkQueueSubmit2) OURS(vkQueueSubmit2KHR)
    OURS(vkQueuePresentKHR) OURS(vkWaitForFences) OURS(vkGetFenceStatus) OURS(vkWaitSemaphores)
    OURS(vkDestroyDevice)
    return nextGdpa(device, pName);
}

} // namespace

extern "C" {
// Offers the two creation calls and both lookup functions, the points where this layer has to step
// in; other names go to the next layer. Device creation belongs here because no device exists yet
// when it is looked up.
VK_LAYER_EXPORT VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL vxcount_GetInstanceProcAddr(VkInstance instance,
                                                                                      const char* pName) {
    if (std::strcmp(pName, "vkCreateInstance") == 0) return reinterpret_cast<PFN_vkVoidFunction>(my_vkCreateInstance);
    if (std::strcmp(pName, "vkCreateDevice") == 0) return reinterpret_cast<PFN_vkVoidFunction>(my_vkCreateDevice);
    if (std::strcmp(pName, "vkGetDeviceProcAddr") == 0)
        return reinterpret_cast<PFN_vkVoidFunction>(my_vkGetDeviceProcAddr);
    if (std::strcmp(pName, "vkGetInstanceProcAddr") == 0)
        return reinterpret_cast<PFN_vkVoidFunction>(vxcount_GetInstanceProcAddr);
    // Before an instance exists there is no next layer to ask, so an unmatched name gets null.
    if (instance == VK_NULL_HANDLE || !nextGipa) return nullptr;
    return nextGipa(instance, pName);
}
// Exported under a name of its own and answered by the same lookup, so both routes hand out the
// same wrappers.
VK_LAYER_EXPORT VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL vxcount_GetDeviceProcAddr(VkDevice device, const char* pName) {
    return my_vkGetDeviceProcAddr(device, pName);
}
// The loader finds this function by its exported name, which is why it has C linkage, and takes
// the layer's lookup functions from the structure filled here.
VK_LAYER_EXPORT VKAPI_ATTR VkResult VKAPI_CALL vkNegotiateLoaderLayerInterfaceVersion(VkNegotiateLayerInterface* v) {
    // Settles on the lower of the loader's version and 2: a loader offering 5 gets 2 back, while
    // one offering 1 is left at 1.
    if (v->loaderLayerInterfaceVersion > 2) v->loaderLayerInterfaceVersion = 2;
    v->pfnGetInstanceProcAddr = vxcount_GetInstanceProcAddr;
    v->pfnGetDeviceProcAddr = vxcount_GetDeviceProcAddr;
    // Null because the layer intercepts no physical-device commands.
    v->pfnGetPhysicalDeviceProcAddr = nullptr;
    return VK_SUCCESS;
}
}
