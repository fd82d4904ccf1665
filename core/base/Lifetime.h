#pragma once

#include <memory>
#include <utility>

namespace korvalin {

// Tells asynchronous work whether the object that started it still exists. The
// owner holds a Lifetime as a member (declared last, so it ends first); each
// callback holds an Observer and does nothing once the owner is gone:
//
//     post([alive = lifetime_.observer(), this] { if (alive.isAlive()) finish(); });
//
// Checking is safe from any thread, but only the owner's thread may rely on
// the owner staying alive after the check.
class Lifetime {
public:
    class Observer {
    public:
        // Watches no owner: what it guards always runs.
        Observer() = default;
        explicit Observer(const Lifetime& owner) : token_(owner.token_), watching_(true) {}
        // An owner that is already shared (held by a shared_ptr) is its own token.
        template <class T>
        Observer(const std::shared_ptr<T>& owner) : token_(owner), watching_(true) {}

        bool isAlive() const { return !watching_ || !token_.expired(); }

    private:
        std::weak_ptr<const void> token_;
        bool watching_ = false;
    };

    Lifetime() = default;
    // A copy would live on after its owner.
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    Observer observer() const { return Observer(*this); }

    // What a guard carries when it carries nothing besides its owner.
    struct NoData {};

    // An owner with its observer, and whatever else the work needs: what a C
    // callback takes as its data, and that gives the owner only while it lives.
    // The data stays reachable after the owner is gone, so what it holds can be
    // let go of.
    template <class T, class Data = NoData>
    class Guarded {
    public:
        // Guards nothing: get() gives no owner.
        Guarded() = default;
        Guarded(T* owner, Observer alive, Data data = {})
            : data(std::move(data)), owner_(owner), alive_(std::move(alive)) {}
        T* get() const { return alive_.isAlive() ? owner_ : nullptr; }

        [[no_unique_address]] Data data{};

    private:
        T* owner_ = nullptr;
        Observer alive_;
    };
    template <class T>
    Guarded<T> guard(T* owner) const {
        return Guarded<T>(owner, observer());
    }
    template <class T, class Data>
    Guarded<T, Data> guard(T* owner, Data data) const {
        return Guarded<T, Data>(owner, observer(), std::move(data));
    }
    // Ends it before the owner does, for a destructor whose first steps may
    // call back (closing what it holds) and must find the owner gone.
    void end() { token_.reset(); }

private:
    std::shared_ptr<const char> token_ = std::make_shared<const char>(0);
};

}  // namespace korvalin
