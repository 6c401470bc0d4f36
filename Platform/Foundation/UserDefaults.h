#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

// A small persistent key-value store. Every change is written to its file at once,
// atomically (a temporary file renamed over the old one), so values survive a restart
// of the process and a crash never leaves half a file.
class UserDefaults {
  public:
    using Value = std::variant<bool, std::int64_t, double, std::string>;

    // The application's store: <container>/Library/Preferences/<bundle identifier>.json.
    // The container is looked up on every call; each container has its own store.
    static UserDefaults& standard();
    static std::filesystem::path standardFile();

    // A store over `file`, loaded from it when it exists (an unreadable file starts empty).
    explicit UserDefaults(std::filesystem::path file);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    std::optional<Value> object(const std::string& key) const;
    // Numbers and numeric text convert; an absent or other value reads 0.
    std::int64_t integer(const std::string& key) const;
    double doubleValue(const std::string& key) const;
    bool boolValue(const std::string& key) const;
    // Text as it is, numbers in their decimal form; none otherwise.
    std::optional<std::string> string(const std::string& key) const;

    // One overload per stored type, so no value silently changes type on the way in.
    void set(bool value, const std::string& key) { setValue(Value(value), key); }
    void set(int value, const std::string& key) { setValue(Value(std::int64_t{value}), key); }
    void set(std::int64_t value, const std::string& key) { setValue(Value(value), key); }
    void set(double value, const std::string& key) { setValue(Value(value), key); }
    void set(std::string value, const std::string& key) { setValue(Value(std::move(value)), key); }
    void set(const char* value, const std::string& key) {
        setValue(Value(std::string(value)), key);
    }
    void setValue(const Value& value, const std::string& key);
    void removeObject(const std::string& key);

    const std::filesystem::path& file() const { return file_; }

  private:
    void load();
    void save() const;

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::map<std::string, Value> values_;
};
