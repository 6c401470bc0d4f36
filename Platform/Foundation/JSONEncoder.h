#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Foundation/JSONCoding.h"
#include "Foundation/JSONDecoder.h"  // CodingKeyTexts

template <class Keys>
class KeyedEncodingContainer;

// Hands an encoding member the record it writes. A keyed record keeps its keys in the order
// they were first written; writing a key again replaces its value in place.
class Encoder {
  public:
    template <class Keys>
    KeyedEncodingContainer<Keys> container() {
        keyed_ = true;
        return KeyedEncodingContainer<Keys>(*this);
    }
    CodingPath codingPath() const { return {}; }

    // The record as compact JSON text.
    std::string jsonText() const;
    bool hasRecord() const { return keyed_; }

  private:
    template <class Keys>
    friend class KeyedEncodingContainer;

    void writeString(std::string_view key, std::string_view value);
    void writeInt64(std::string_view key, std::int64_t value);
    void writeBool(std::string_view key, bool value);
    void put(std::string_view key, std::string json);

    std::vector<std::pair<std::string, std::string>> fields_;  // key, JSON text of the value
    bool keyed_ = false;
};

template <class Keys>
class KeyedEncodingContainer {
  public:
    explicit KeyedEncodingContainer(Encoder& encoder) : encoder_(&encoder) {}

    void encode(std::string_view value, Keys key) { encoder_->writeString(text(key), value); }
    void encode(const std::string& value, Keys key) { encoder_->writeString(text(key), value); }
    void encode(const char* value, Keys key) { encoder_->writeString(text(key), value); }
    void encode(std::int64_t value, Keys key) { encoder_->writeInt64(text(key), value); }
    void encode(bool value, Keys key) { encoder_->writeBool(text(key), value); }

    // Writes a nested record: any type with encode(Encoder&).
    template <class T>
    requires requires(const T& value, Encoder& encoder) { value.encode(encoder); }
    void encode(const T& value, Keys key) {
        Encoder nested;
        value.encode(nested);
        encoder_->put(text(key), nested.jsonText());
    }

    // Writes the value when present; leaves the key out when absent.
    template <class T>
    void encodeIfPresent(const std::optional<T>& value, Keys key) {
        if (value) {
            encode(*value, key);
        }
    }

  private:
    static std::string_view text(Keys key) {
        return CodingKeyTexts<Keys>::values[static_cast<std::size_t>(key)];
    }
    Encoder* encoder_;
};

class JSONEncoder {
  public:
    // Throws EncodingError: text that is not valid UTF-8, or a value that wrote nothing.
    template <class T>
    std::string encode(const T& value) const {
        Encoder encoder;
        value.encode(encoder);
        if (!encoder.hasRecord()) {
            throw EncodingError({}, "Top-level value did not encode any values.");
        }
        return encoder.jsonText();
    }
};
