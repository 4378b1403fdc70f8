#pragma once

// Typed events: one pool per event type holds the type's listeners and its queue.
//
//   ecs::Dispatcher bus;
//   bus.sink<OpenFile>().connect<&FileListeners::openFile>(files);   // wiring: creates pools
//   bus.trigger(OpenFile{path});      // delivered now, on this thread
//   bus.enqueue<Refresh>(structure);  // held until update()
//   bus.update();                     // every pool, in the order the pools were created
//
// Only sink<E>() creates a pool. trigger and enqueue of a type without a pool do nothing
// (nobody listens), so after the wiring the pool table never changes and trigger, which
// only reads it, needs no lock. Queues take no lock of their own: the owner serialises
// enqueue, update and clear.

#include "ecs/Signal.h"
#include "ecs/TypeId.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace ecs {

template <class E>
using EventSink = Sink<E&>;

class Dispatcher {
    class PoolBase {
    public:
        explicit PoolBase(std::uint32_t id) noexcept : typeId(id) {}
        virtual ~PoolBase() = default;
        virtual void flush() = 0;
        virtual void clearQueue() noexcept = 0;
        [[nodiscard]] virtual std::size_t queued() const noexcept = 0;
        virtual void disconnectInstance(const void* instance) noexcept = 0;
        virtual void disconnectAll() noexcept = 0;
        const std::uint32_t typeId;
    };

    template <class E>
    class Pool final : public PoolBase {
    public:
        Pool() noexcept : PoolBase(ecs::typeId<E>) {}

        // Delivers the events queued before this call. They are moved out of the queue first,
        // so a listener that queues more (of this type) never moves the event it holds;
        // those wait for the next flush.
        void flush() override
        {
            if (queue_.empty()) {
                return;
            }
            std::vector<E> pending = std::move(spare_);
            pending.clear();
            pending.swap(queue_);
            for (E& event : pending) {
                signal.publish(event);
            }
            pending.clear();
            if (pending.capacity() > spare_.capacity()) {
                spare_ = std::move(pending); // keeps the buffer for the next frame
            }
        }

        void clearQueue() noexcept override { queue_.clear(); }
        [[nodiscard]] std::size_t queued() const noexcept override { return queue_.size(); }
        void disconnectInstance(const void* instance) noexcept override { signal.disconnectInstance(instance); }
        void disconnectAll() noexcept override { signal.clear(); }

        template <class... Args>
        void push(Args&&... args)
        {
            if constexpr (std::is_aggregate_v<E>) {
                queue_.push_back(E{std::forward<Args>(args)...});
            } else {
                queue_.emplace_back(std::forward<Args>(args)...);
            }
        }

        Signal<E&> signal;

    private:
        std::vector<E> queue_;
        std::vector<E> spare_;
    };

public:
    Dispatcher() = default;
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // The listeners of E; creates E's pool on first call (wiring), which fixes the place of
    // E in the update order.
    template <class E>
    [[nodiscard]] EventSink<E> sink()
    {
        return EventSink<E>{pool<E>().signal};
    }

    // Creates E's pool without connecting anything.
    template <class E>
    void registerEvent()
    {
        (void)pool<E>();
    }

    template <class E>
    [[nodiscard]] bool registered() const noexcept
    {
        return find<E>() != nullptr;
    }

    // Delivers the event to E's listeners now, on the calling thread; re-entrant (a listener
    // may trigger further events, which run to completion first).
    template <class E>
    void trigger(E event = {})
    {
        if (Pool<E>* p = find<E>()) {
            p->signal.publish(event);
        }
    }

    // Queues an event, built in place from args, until update(). False when E has no pool.
    template <class E, class... Args>
    bool enqueue(Args&&... args)
    {
        Pool<E>* p = find<E>();
        if (p == nullptr) {
            return false;
        }
        p->push(std::forward<Args>(args)...);
        return true;
    }
    template <class E>
    bool enqueue(E&& event)
        requires(!std::is_lvalue_reference_v<E>)
    {
        return enqueue<E, E>(std::move(event));
    }
    template <class E>
    bool enqueue(const E& event)
    {
        return enqueue<E, const E&>(event);
    }

    // Delivers the queued events of every pool in the order the pools were created. Events
    // queued meanwhile into a later pool arrive in this update; into the same or an earlier
    // pool, at the next.
    void update()
    {
        for (std::size_t i = 0; i < pools_.size(); ++i) {
            pools_[i]->flush();
        }
    }

    // Delivers the queued events of E only.
    template <class E>
    void update()
    {
        if (Pool<E>* p = find<E>()) {
            p->flush();
        }
    }

    // Drops the queued events of E, undelivered.
    template <class E>
    void clear() noexcept
    {
        if (Pool<E>* p = find<E>()) {
            p->clearQueue();
        }
    }

    // Drops every queued event, undelivered.
    void clear() noexcept
    {
        for (auto& p : pools_) {
            p->clearQueue();
        }
    }

    template <class E>
    [[nodiscard]] std::size_t size() const noexcept
    {
        const Pool<E>* p = find<E>();
        return p == nullptr ? 0 : p->queued();
    }

    [[nodiscard]] std::size_t size() const noexcept
    {
        std::size_t n = 0;
        for (const auto& p : pools_) {
            n += p->queued();
        }
        return n;
    }

    // Removes every connection bound to this instance, in every pool.
    template <class C>
    void disconnect(C& instance) noexcept
    {
        for (auto& p : pools_) {
            p->disconnectInstance(&instance);
        }
    }

    // Removes every listener of every pool; pools and queues stay.
    void disconnectAll() noexcept
    {
        for (auto& p : pools_) {
            p->disconnectAll();
        }
    }

    [[nodiscard]] std::size_t poolCount() const noexcept { return pools_.size(); }

private:
    template <class E>
    Pool<E>& pool()
    {
        static_assert(std::is_same_v<E, std::remove_cvref_t<E>>, "events are plain types");
        const std::size_t index = typeIndex<E>();
        if (index >= byIndex_.size()) {
            byIndex_.resize(index + 1, nullptr);
        }
        if (byIndex_[index] == nullptr) {
            auto created = std::make_unique<Pool<E>>();
            assert(!hasTypeId(created->typeId) && "two event types with one type id");
            byIndex_[index] = created.get();
            pools_.push_back(std::move(created));
        }
        return *static_cast<Pool<E>*>(byIndex_[index]);
    }

    template <class E>
    [[nodiscard]] Pool<E>* find() const noexcept
    {
        const std::size_t index = typeIndex<E>();
        return index < byIndex_.size() ? static_cast<Pool<E>*>(byIndex_[index]) : nullptr;
    }

    [[nodiscard]] bool hasTypeId(std::uint32_t id) const noexcept
    {
        for (const auto& p : pools_) {
            if (p->typeId == id) {
                return true;
            }
        }
        return false;
    }

    std::vector<std::unique_ptr<PoolBase>> pools_; // order of creation = update order
    std::vector<PoolBase*> byIndex_;
};

} // namespace ecs
