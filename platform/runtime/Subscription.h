#pragma once

// One idiom for every "call me when ..." of the platform layer: whoever asks to be called gets a
// `Subscription`, and the calls stop when it goes (or is reset). Event handlers on a display
// connection, loss callbacks and watched names on a bus, and observers of a change all hand out the
// same type, so an owner holds its subscriptions as members and forgets nothing when it is destroyed.
//
// `Subscribers<Args...>` is the list a source keeps: `add` gives the subscription, `notify` calls
// every handler still subscribed, in the order they came. A handler may subscribe or cancel (itself
// or others) while it runs: what is called is decided when `notify` starts, and a handler cancelled
// meanwhile is skipped. A subscription may outlive its list (the source went first): cancelling it
// then does nothing.
//
// Neither type is thread-safe: a source and its subscribers share one thread (the main one, for every
// source in the platform layer that hands these out).

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace platform {

class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    // Stops the calls now.
    void reset() {
        if (auto cancel = std::exchange(cancel_, nullptr)) cancel();
    }
    bool isActive() const { return static_cast<bool>(cancel_); }

private:
    std::function<void()> cancel_;
};

template <typename... Args>
class Subscribers {
public:
    using Handler = std::function<void(Args...)>;

    Subscribers() = default;
    Subscribers(const Subscribers&) = delete;
    Subscribers& operator=(const Subscribers&) = delete;

    [[nodiscard]] Subscription add(Handler handler) {
        auto entry = std::make_shared<Entry>(Entry{std::move(handler), true});
        entries_->push_back(entry);
        std::weak_ptr<std::vector<std::shared_ptr<Entry>>> list = entries_;
        std::weak_ptr<Entry> weak = entry;
        return Subscription([list, weak] {
            auto strong = weak.lock();
            if (!strong) return;
            strong->live = false;
            if (auto entries = list.lock()) std::erase(*entries, strong);
        });
    }

    // Calls each handler subscribed now, unless it is cancelled before its turn.
    void notify(Args... args) const {
        auto called = *entries_;
        for (const auto& entry : called)
            if (entry->live) entry->handler(args...);
    }

    bool empty() const { return entries_->empty(); }
    std::size_t size() const { return entries_->size(); }

private:
    struct Entry {
        Handler handler;
        bool live = true;
    };
    std::shared_ptr<std::vector<std::shared_ptr<Entry>>> entries_ =
        std::make_shared<std::vector<std::shared_ptr<Entry>>>();
};

}  // namespace platform
