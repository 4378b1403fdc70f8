#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

namespace ecs {

namespace detail {
// One object per bound function: its address identifies the function even where the
// compiler folds identical thunks together.
template <auto F>
inline constexpr char functionTag = 0;
} // namespace detail

// A listener: a free function, or a member function bound to an instance. Compared by
// (function, instance) so that connecting the same pair twice can be avoided.
template <class... Args>
class Delegate {
public:
    using Thunk = void (*)(void*, Args...);

    template <auto F>
    [[nodiscard]] static Delegate fromFunction() noexcept
    {
        Delegate d;
        d.thunk_ = [](void*, Args... args) {
            if constexpr (std::is_invocable_v<decltype(F), Args...>) {
                F(std::forward<Args>(args)...);
            } else {
                F();
            }
        };
        d.tag_ = &detail::functionTag<F>;
        return d;
    }

    template <auto F, class C>
    [[nodiscard]] static Delegate fromMember(C& instance) noexcept
    {
        Delegate d;
        d.instance_ = const_cast<void*>(static_cast<const void*>(&instance));
        d.thunk_ = [](void* self, Args... args) {
            auto* object = static_cast<C*>(self);
            if constexpr (std::is_invocable_v<decltype(F), C&, Args...>) {
                (object->*F)(std::forward<Args>(args)...);
            } else {
                (object->*F)();
            }
        };
        d.tag_ = &detail::functionTag<F>;
        return d;
    }

    void operator()(Args... args) const { thunk_(instance_, std::forward<Args>(args)...); }

    [[nodiscard]] const void* instance() const noexcept { return instance_; }
    [[nodiscard]] bool operator==(const Delegate& other) const noexcept
    {
        return tag_ == other.tag_ && instance_ == other.instance_;
    }

private:
    void* instance_ = nullptr;
    Thunk thunk_ = nullptr;
    const void* tag_ = nullptr;
};

// Listener lists are changed only while nothing publishes (wiring, setup), so publishing
// needs no lock. Delivery goes by index, so a listener that disconnects during delivery
// does not invalidate the walk.
template <class... Args>
class Signal {
public:
    void publish(Args... args) const
    {
        for (std::size_t i = 0; i < listeners_.size(); ++i) {
            listeners_[i](args...);
        }
    }

    [[nodiscard]] bool empty() const noexcept { return listeners_.empty(); }
    [[nodiscard]] std::size_t size() const noexcept { return listeners_.size(); }

    void connect(const Delegate<Args...>& d)
    {
        disconnect(d);
        listeners_.push_back(d);
    }

    void disconnect(const Delegate<Args...>& d) noexcept
    {
        for (std::size_t i = 0; i < listeners_.size(); ++i) {
            if (listeners_[i] == d) {
                listeners_[i] = listeners_.back();
                listeners_.pop_back();
                return;
            }
        }
    }

    void disconnectInstance(const void* instance) noexcept
    {
        for (std::size_t i = listeners_.size(); i-- > 0;) {
            if (listeners_[i].instance() == instance) {
                listeners_[i] = listeners_.back();
                listeners_.pop_back();
            }
        }
    }

    void clear() noexcept { listeners_.clear(); }

private:
    std::vector<Delegate<Args...>> listeners_;
};

// The connecting face of a signal: sink.connect<&freeFunction>(),
// sink.connect<&Class::member>(object), and the matching disconnects.
template <class... Args>
class Sink {
public:
    explicit Sink(Signal<Args...>& signal) noexcept : signal_(&signal) {}

    template <auto F>
    void connect() { signal_->connect(Delegate<Args...>::template fromFunction<F>()); }

    template <auto F, class C>
    void connect(C& instance) { signal_->connect(Delegate<Args...>::template fromMember<F>(instance)); }

    template <auto F>
    void disconnect() noexcept { signal_->disconnect(Delegate<Args...>::template fromFunction<F>()); }

    template <auto F, class C>
    void disconnect(C& instance) noexcept { signal_->disconnect(Delegate<Args...>::template fromMember<F>(instance)); }

    // Every connection bound to this instance.
    template <class C>
    void disconnect(C& instance) noexcept { signal_->disconnectInstance(&instance); }

    void disconnectAll() noexcept { signal_->clear(); }

    [[nodiscard]] bool empty() const noexcept { return signal_->empty(); }
    [[nodiscard]] std::size_t size() const noexcept { return signal_->size(); }

private:
    Signal<Args...>* signal_;
};

} // namespace ecs
