#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class UIView;

// Resources registered by name (nibs, storyboards), safe from any thread.
template <class Value>
class UINamedRegistry {
  public:
    void set(const std::string& name, Value value) {
        std::lock_guard lock(mutex_);
        entries_[name] = std::move(value);
    }
    bool contains(const std::string& name) const {
        std::lock_guard lock(mutex_);
        return entries_.contains(name);
    }
    void erase(const std::string& name) {
        std::lock_guard lock(mutex_);
        entries_.erase(name);
    }
    std::optional<Value> find(const std::string& name) const {
        std::lock_guard lock(mutex_);
        const auto found = entries_.find(name);
        return found == entries_.end() ? std::nullopt : std::optional<Value>(found->second);
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::string, Value> entries_;
};

// A nib: a builder function registered under the nib's name. Instantiating it
// runs the builder, which makes fresh views, connects their outlets and answers
// the top-level views in order.
class UINib {
  public:
    using Builder = std::function<std::vector<std::shared_ptr<UIView>>()>;

    // Registering a name again replaces its builder.
    static void registerNib(const std::string& name, Builder builder);
    static bool isRegistered(const std::string& name);
    static void unregisterNib(const std::string& name);

    // Naming a nib never fails; instantiating one that is not registered does.
    explicit UINib(std::string nibName) : name_(std::move(nibName)) {}

    const std::string& name() const { return name_; }
    // Throws std::invalid_argument naming the nib when none is registered under it.
    std::vector<std::shared_ptr<UIView>> instantiate() const;

  private:
    std::string name_;
};
