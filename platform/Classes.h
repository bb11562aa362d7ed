#pragma once
// Small general classes: an ordered string list, a scope-exit guard and a locked pointer list.

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tbx {

// Ordered list of strings; duplicates allowed; never sorted by itself.
class TStringList {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    const std::string& operator[](int index) const;
    std::string& operator[](int index);
    int Add(std::string s) {
        items_.push_back(std::move(s));
        return Count() - 1;
    }
    void AddStrings(const TStringList& other) { items_.insert(items_.end(), other.items_.begin(), other.items_.end()); }
    void Insert(int index, std::string s);
    void Delete(int index);
    void Clear() { items_.clear(); }
    // First index of s compared without regard to letter case, or -1.
    int IndexOf(const std::string& s) const;
    // The lines joined with CR LF after each one.
    std::string Text() const;

    const std::vector<std::string>& Items() const { return items_; }
    std::vector<std::string>& Items() { return items_; }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<std::string> items_;
};

// Runs a callable when the scope ends, however it ends.
template <typename F>
class ScopeExit {
public:
    explicit ScopeExit(F f) : f_(std::move(f)) {}
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ~ScopeExit() noexcept(false) {
        if (active_) f_();
    }
    void Dismiss() { active_ = false; }

private:
    F f_;
    bool active_ = true;
};

// A pointer list with a lock that its holder may take again.
template <typename T>
class TThreadList {
public:
    class Locked {
    public:
        explicit Locked(TThreadList& owner) : lock_(owner.mutex_), list_(owner.items_) {}
        std::vector<T*>& List() { return list_; }

    private:
        std::unique_lock<std::recursive_mutex> lock_;
        std::vector<T*>& list_;
    };

    Locked LockList() { return Locked(*this); }
    void Add(T* item) {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        items_.push_back(item);
    }
    void Remove(T* item) {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        auto it = std::find(items_.begin(), items_.end(), item);
        if (it != items_.end()) items_.erase(it);
    }
    int Count() {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        return static_cast<int>(items_.size());
    }

private:
    std::recursive_mutex mutex_;
    std::vector<T*> items_;
};

}  // namespace tbx
