/*
 * Keeps a process's preference values (bool, 64-bit integer, double or string) in a map and
 * mirrors the whole map to one JSON file per container under Library/Preferences. The constructor
 * loads the file once; every change then rewrites it through a temporary file renamed over the old
 * one, so the file on disk is either the old or the new full set. Readers go through object(),
 * which copies a value under the mutex, and the typed getters convert between kinds. standard()
 * shares one instance per file within the current environment.
 */
#include "Foundation/UserDefaults.h"

#include <simdjson.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "Dispatch/Environment.h"
#include "Foundation/Bundle.h"
#include "Foundation/JSONText.h"

namespace {

// Doubles keep a point or an exponent, so they read back as doubles and not as integers.
void appendJSONDouble(std::string& out, double value) {
    // NaN and infinities become JSON null, which load() skips, so such a key is gone after a
    // reload.
    if (!std::isfinite(value)) {
        out += "null";  // not representable; dropped when read back
        return;
    }
    char buffer[32];
    // %.17g gives enough digits for the double to read back bit for bit.
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    out += buffer;
    // A whole number prints without a point, e.g. 3.0 becomes "3"; adding ".0" gives "3.0", which
    // simdjson reads back as DOUBLE, not INT64.
    if (std::string_view(buffer).find_first_of(".eE") == std::string_view::npos) {
        out += ".0";
    }
}

std::optional<std::int64_t> parseInteger(const std::string& text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, error] = std::from_chars(text.data(), end, value);
    // The whole text must be the number: "12a", " 12", "+12" and values beyond the int64 range all
    // give none.
    if (error != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

UserDefaults& UserDefaults::standard() {
    // One store a container; kept for the environment so references stay valid.
    struct Stores {
        std::mutex mutex;
        std::map<std::filesystem::path, std::unique_ptr<UserDefaults>> byFile;
    };
    auto& stores = Environment::current().object<Stores>();
    const std::filesystem::path file = standardFile();
    std::lock_guard lock(stores.mutex);
    // operator[] inserts an empty slot on first use of a path, filled just below. The unique_ptr
    // keeps the store at a fixed address, so returned references stay valid as the map grows.
    auto& store = stores.byFile[file];
    if (!store) {
        store = std::make_unique<UserDefaults>(file);
    }
    return *store;
}

std::filesystem::path UserDefaults::standardFile() {
    const Bundle& bundle = Bundle::main();
    return bundle.containerDirectory() / "Library/Preferences" /
           (bundle.bundleIdentifier() + ".json");
}

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {
    load();
}

void UserDefaults::load() {
    std::error_code error;
    // A missing file, or one that cannot be checked, leaves the store empty without a message.
    if (!std::filesystem::exists(file_, error)) {
        return;
    }
    simdjson::dom::parser parser;
    simdjson::dom::object object;
    if (parser.load(file_.string()).get(object) != simdjson::SUCCESS) {
        std::cerr << "UserDefaults: cannot read " << file_.string() << '\n';
        return;
    }
    for (auto [key, element] : object) {
        const std::string name(key);
        switch (element.type()) {
            case simdjson::dom::element_type::BOOL:
                values_[name] = bool(element.get_bool());
                break;
            case simdjson::dom::element_type::INT64:
                values_[name] = std::int64_t(element.get_int64());
                break;
            // Integers above the int64 range come back as UINT64 and are kept as doubles, losing
            // precision past 2^53.
            case simdjson::dom::element_type::UINT64:
            case simdjson::dom::element_type::DOUBLE:
                values_[name] = double(element.get_double());
                break;
            case simdjson::dom::element_type::STRING:
                values_[name] = std::string(std::string_view(element.get_string()));
                break;
            default:
                break;  // nothing else is ever written
        }
    }
}

void UserDefaults::save() const {
    std::string out = "{";
    bool first = true;
    // Runs while the caller holds mutex_ (setValue, removeObject), so entries cannot change
    // mid-write and two saves never overlap.
    for (const auto& [key, value] : values_) {
        std::string entry;
        bool text = appendJSONString(entry, key);
        entry += ": ";
        std::visit(
            [&entry, &text](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, bool>) {
                    entry += v ? "true" : "false";
                } else if constexpr (std::is_same_v<T, std::int64_t>) {
                    entry += std::to_string(v);
                } else if constexpr (std::is_same_v<T, double>) {
                    appendJSONDouble(entry, v);
                } else {
                    // appendJSONString is evaluated first, so the value is still written even when
                    // the key already failed.
                    text = appendJSONString(entry, v) && text;
                }
            },
            value);
        if (!text) {
            // JSON holds only UTF-8 text; such an entry lives in memory only.
            std::cerr << "UserDefaults: an entry that is not UTF-8 text is not saved\n";
            continue;
        }
        out += first ? "\n  " : ",\n  ";
        first = false;
        out += entry;
    }
    out += "\n}\n";

    std::error_code error;
    std::filesystem::create_directories(file_.parent_path(), error);
    const std::filesystem::path temporary =
        file_.string() + ".tmp-" + std::to_string(static_cast<long>(getpid()));
    FILE* stream = std::fopen(temporary.c_str(), "wb");
    bool written =
        stream != nullptr && std::fwrite(out.data(), 1, out.size(), stream) == out.size();
    if (stream != nullptr) {
        // fsync before rename makes the data durable before the new name appears; a rename without
        // it could expose an empty or partial file after a crash.
        written = std::fflush(stream) == 0 && fsync(fileno(stream)) == 0 && written;
        written = std::fclose(stream) == 0 && written;
    }
    if (written) {
        std::filesystem::rename(temporary, file_, error);
        written = !error;
    }
    if (!written) {
        // On any failure the old file stays untouched and the temporary is removed; the values
        // stay changed in memory.
        std::filesystem::remove(temporary, error);
        std::cerr << "UserDefaults: cannot write " << file_.string() << '\n';
    }
}

std::optional<UserDefaults::Value> UserDefaults::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto found = values_.find(key);
    if (found == values_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::int64_t UserDefaults::integer(const std::string& key) const {
    const auto value = object(key);
    if (!value) {
        return 0;
    }
    if (const auto* number = std::get_if<std::int64_t>(&*value)) {
        return *number;
    }
    if (const auto* number = std::get_if<double>(&*value)) {
        // Out-of-range doubles read 0 rather than overflowing.
        return std::fabs(*number) < 9.2e18 ? static_cast<std::int64_t>(*number) : 0;
    }
    if (const auto* flag = std::get_if<bool>(&*value)) {
        return *flag ? 1 : 0;
    }
    // A string must be an exact integer: "42" gives 42, "4.5" gives 0.
    return parseInteger(std::get<std::string>(*value)).value_or(0);
}

double UserDefaults::doubleValue(const std::string& key) const {
    const auto value = object(key);
    if (!value) {
        return 0;
    }
    if (const auto* number = std::get_if<double>(&*value)) {
        return *number;
    }
    if (const auto* text = std::get_if<std::string>(&*value)) {
        std::istringstream stream(*text);
        double number = 0;
        // Reads a leading number and ignores what follows: "3.5abc" gives 3.5, "abc" gives 0.
        return (stream >> number) ? number : 0;
    }
    // Only int64 or bool remain here; integer() looks the key up again under the mutex.
    return static_cast<double>(integer(key));
}

bool UserDefaults::boolValue(const std::string& key) const {
    const auto value = object(key);
    if (!value) {
        return false;
    }
    if (const auto* flag = std::get_if<bool>(&*value)) {
        return *flag;
    }
    if (const auto* text = std::get_if<std::string>(&*value)) {
        // Case-sensitive: "true", "YES" and "1" are true; "yes" and "0" are false.
        return *text == "true" || *text == "YES" || integer(key) != 0;
    }
    // Integers and doubles count as true when non-zero, e.g. 0.5 is true.
    return doubleValue(key) != 0;
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    const auto value = object(key);
    if (!value) {
        return std::nullopt;
    }
    if (const auto* text = std::get_if<std::string>(&*value)) {
        return *text;
    }
    if (const auto* number = std::get_if<std::int64_t>(&*value)) {
        return std::to_string(*number);
    }
    if (const auto* number = std::get_if<double>(&*value)) {
        std::string out;
        appendJSONDouble(out, *number);
        return out;
    }
    // Only a bool reaches here, so a bool has no string form.
    return std::nullopt;
}

void UserDefaults::setValue(const Value& value, const std::string& key) {
    std::lock_guard lock(mutex_);
    values_[key] = value;
    // Each change rewrites the whole file while holding the lock, so changes are saved one at a
    // time.
    save();
}

void UserDefaults::removeObject(const std::string& key) {
    std::lock_guard lock(mutex_);
    // Removing a key that is absent writes nothing.
    if (values_.erase(key) > 0) {
        save();
    }
}
