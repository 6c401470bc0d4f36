#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Foundation/JSONCoding.h"

// Decoding of JSON into the system's value types, with the platform decoder's rules:
// - the whole document is parsed and validated before anything is read (invalid JSON, also
//   an empty one, is dataCorrupted at the top level); a leading UTF-8 byte order mark is
//   skipped;
// - a number literal beyond 64-bit integers or the double range is valid JSON: it fails only
//   where it is read (dataCorrupted as an integer, typeMismatch as text), and is ignored
//   elsewhere;
// - a keyed container reads an object through a key set; keys outside the set are ignored,
//   and when a key occurs twice the last occurrence counts;
// - decodeIfPresent treats an absent key and a null value alike; decode and nested containers
//   require the key (keyNotFound) and a non-null value (valueNotFound);
// - text takes only strings; integers take only numbers that stand for a whole value in range
//   (42.0 is 42; 1.5 or 2^63 is dataCorrupted); any other JSON type is a typeMismatch.
//
// A type is decodable when it has a constructor taking Decoder& (throwing DecodingError);
// std::string, std::int64_t, bool, double and std::vector of decodable types are built in.
// The elements of a large array may be decoded on several threads at once: a decoding
// constructor must not depend on the thread it runs on.

// A key set: an enumeration whose cases, in order, stand for the texts in
// CodingKeyTexts<Keys>::values. Specialise it next to the enumeration.
template <class Keys>
struct CodingKeyTexts;

namespace json_detail {

// Bytes after a text that the reader may read past its end.
inline constexpr std::size_t readPadding = 64;

// A value inside a parsed document: where it starts among the document's structural
// characters, and how many containers open before it. Opaque here: the reader's own types
// stay in the .cpp.
struct Value {
    const void* document = nullptr;  // null: no value (an absent key)
    std::uint32_t position = 0;
    std::uint32_t container = 0;
    bool present() const { return document != nullptr; }
};

// Where a value sits. Keys are views into key sets (static storage); short paths live inline
// so that opening a container allocates nothing.
class Path {
  public:
    Path() = default;  // the top level
    Path appending(std::string_view key) const;
    Path appending(std::size_t index) const;
    CodingPath codingPath() const;

  private:
    struct Element {
        std::string_view key;
        std::int64_t index = -1;  // >= 0 for an array element
    };
    static constexpr std::size_t inlineCapacity = 8;
    Path(const Path& parent, Element last);
    std::array<Element, inlineCapacity> inline_{};
    std::size_t size_ = 0;
    std::vector<Element> spilled_;  // used only when deeper than inlineCapacity
};

// A value's place: the path of what holds it and its key or index there (or a whole path).
// Made into a Path only where one is needed: for a container, or for an error. Refers to the
// path it extends, which must outlive it.
class PathStep {
  public:
    explicit PathStep(const Path& whole) : parent_(whole) {}
    PathStep(const Path& parent, std::string_view key)
        : parent_(parent), key_(key), kind_(Kind::key) {}
    PathStep(const Path& parent, std::size_t index)
        : parent_(parent), index_(index), kind_(Kind::index) {}
    Path path() const;

  private:
    enum class Kind { whole, key, index };
    const Path& parent_;
    std::string_view key_;
    std::size_t index_ = 0;
    Kind kind_ = Kind::whole;
};

bool isNull(Value value);
std::string decodeString(Value value, const PathStep& at);
std::int64_t decodeInt64(Value value, const PathStep& at);
bool decodeBool(Value value, const PathStep& at);
double decodeDouble(Value value, const PathStep& at);
// Opens an object and finds each key's value in one pass (the last occurrence wins).
void openObject(Value value, const Path& path, std::span<const std::string_view> keys,
                std::span<Value> slots);
// Opens an array: its element count and the position of its first element.
struct ArrayStart {
    std::size_t count = 0;
    Value first;
};
ArrayStart openArray(Value value, const Path& path);
Value nextElement(Value element);

// A large array's elements are decoded on several threads at once: a fresh result is mostly
// new memory, whose faults and allocations spread across cores.
bool worthDecodingConcurrently(Value array, std::size_t count);
// Runs `decodeRange` over consecutive ranges of the array's elements, on several threads,
// each range in order. Meanwhile this thread finds where the ranges start and calls
// `construct(n)` with growing n, to make the first n elements of the result: a range is
// decoded once its elements are made. When ranges fail, the failure of the first in element
// order is rethrown, as decoding in order would have.
void decodeRangesConcurrently(
    Value array, const ArrayStart& start, const std::function<void(std::size_t)>& construct,
    const std::function<void(std::size_t begin, std::size_t end, Value first)>& decodeRange);
[[noreturn]] void throwKeyNotFound(const Path& path, std::string_view key);
[[noreturn]] void throwValueNotFound(const Path& path, std::string_view expected);
[[noreturn]] void throwUnkeyedAtEnd(const Path& path, std::size_t index);

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
T decodeValue(Value value, const PathStep& at);

}  // namespace json_detail

class UnkeyedDecodingContainer;
template <class Keys>
class KeyedDecodingContainer;

// Hands a decoding constructor the value it decodes.
class Decoder {
  public:
    Decoder(json_detail::Value value, json_detail::Path path)
        : value_(value), path_(std::move(path)) {}

    template <class Keys>
    KeyedDecodingContainer<Keys> container() const {
        return KeyedDecodingContainer<Keys>(value_, path_);
    }
    UnkeyedDecodingContainer unkeyedContainer() const;
    CodingPath codingPath() const { return path_.codingPath(); }

  private:
    json_detail::Value value_;
    json_detail::Path path_;
};

template <class Keys>
class KeyedDecodingContainer {
  public:
    static constexpr auto& keyTexts = CodingKeyTexts<Keys>::values;

    KeyedDecodingContainer(json_detail::Value object, json_detail::Path path)
        : path_(std::move(path)) {
        json_detail::openObject(object, path_, keyTexts, slots_);
    }

    bool contains(Keys key) const { return slot(key).present(); }

    // Required: keyNotFound when absent, valueNotFound when null.
    template <class T>
    T decode(Keys key) const {
        const json_detail::Value value = slot(key);
        if (!value.present()) {
            json_detail::throwKeyNotFound(path_, text(key));
        }
        return json_detail::decodeValue<T>(value, json_detail::PathStep(path_, text(key)));
    }

    // Absent or null: nullopt. Any other value must decode as T.
    template <class T>
    std::optional<T> decodeIfPresent(Keys key) const {
        const json_detail::Value value = slot(key);
        if (!value.present() || json_detail::isNull(value)) {
            return std::nullopt;
        }
        return json_detail::decodeValue<T>(value, json_detail::PathStep(path_, text(key)));
    }

    // The key must be present and hold an object.
    template <class NestedKeys>
    KeyedDecodingContainer<NestedKeys> nestedContainer(Keys key) const {
        const json_detail::Value value = slot(key);
        if (!value.present()) {
            json_detail::throwKeyNotFound(path_, text(key));
        }
        return KeyedDecodingContainer<NestedKeys>(value, path_.appending(text(key)));
    }

    UnkeyedDecodingContainer nestedUnkeyedContainer(Keys key) const;

    CodingPath codingPath() const { return path_.codingPath(); }

  private:
    static std::string_view text(Keys key) { return keyTexts[static_cast<std::size_t>(key)]; }
    json_detail::Value slot(Keys key) const { return slots_[static_cast<std::size_t>(key)]; }

    json_detail::Path path_;
    std::array<json_detail::Value, std::tuple_size_v<std::remove_cvref_t<decltype(keyTexts)>>>
        slots_{};
};

// Reads an array's elements in order.
class UnkeyedDecodingContainer {
  public:
    UnkeyedDecodingContainer(json_detail::Value array, json_detail::Path path)
        : path_(std::move(path)) {
        const auto start = json_detail::openArray(array, path_);
        count_ = start.count;
        next_ = start.first;
    }

    std::size_t count() const { return count_; }
    std::size_t currentIndex() const { return index_; }
    bool isAtEnd() const { return index_ >= count_; }

    template <class T>
    T decode() {
        if (isAtEnd()) {
            json_detail::throwUnkeyedAtEnd(path_, index_);
        }
        T result = json_detail::decodeValue<T>(next_, json_detail::PathStep(path_, index_));
        advance();
        return result;
    }

    // A null element is consumed and gives nullopt.
    template <class T>
    std::optional<T> decodeIfPresent() {
        if (!isAtEnd() && json_detail::isNull(next_)) {
            advance();
            return std::nullopt;
        }
        return decode<T>();
    }

    CodingPath codingPath() const { return path_.codingPath(); }

  private:
    void advance() {
        ++index_;
        if (index_ < count_) {
            next_ = json_detail::nextElement(next_);
        }
    }

    json_detail::Path path_;
    std::size_t count_ = 0;
    std::size_t index_ = 0;
    json_detail::Value next_;
};

inline UnkeyedDecodingContainer Decoder::unkeyedContainer() const {
    return UnkeyedDecodingContainer(value_, path_);
}

template <class Keys>
UnkeyedDecodingContainer KeyedDecodingContainer<Keys>::nestedUnkeyedContainer(Keys key) const {
    const json_detail::Value value = slot(key);
    if (!value.present()) {
        json_detail::throwKeyNotFound(path_, text(key));
    }
    return UnkeyedDecodingContainer(value, path_.appending(text(key)));
}

template <class T>
T json_detail::decodeValue(Value value, const PathStep& at) {
    if constexpr (std::is_same_v<T, std::string>) {
        return decodeString(value, at);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return decodeInt64(value, at);
    } else if constexpr (std::is_same_v<T, bool>) {
        return decodeBool(value, at);
    } else if constexpr (std::is_same_v<T, double>) {
        return decodeDouble(value, at);
    } else if constexpr (IsVector<T>::value) {
        using Element = typename T::value_type;
        const Path path = at.path();
        const ArrayStart start = openArray(value, path);
        T result;
        result.reserve(start.count);
        if constexpr (!std::is_same_v<Element, bool>) {
            if constexpr (std::is_default_constructible_v<Element> &&
                          std::is_move_assignable_v<Element>) {
                if (worthDecodingConcurrently(value, start.count)) {
                    // Reserved: making more elements moves none of those made.
                    Element* const elements = result.data();
                    decodeRangesConcurrently(
                        value, start, [&](std::size_t count) { result.resize(count); },
                        [&](std::size_t begin, std::size_t end, Value element) {
                            for (std::size_t i = begin; i < end; ++i) {
                                if (i > begin) {
                                    element = nextElement(element);
                                }
                                elements[i] = decodeValue<Element>(element, PathStep(path, i));
                            }
                        });
                    return result;
                }
            }
        }
        Value element = start.first;
        for (std::size_t i = 0; i < start.count; ++i) {
            if (i > 0) {
                element = nextElement(element);
            }
            result.push_back(decodeValue<Element>(element, PathStep(path, i)));
        }
        return result;
    } else {
        static_assert(std::is_constructible_v<T, Decoder&>, "type is not decodable");
        Decoder decoder(value, at.path());
        return T(decoder);
    }
}

// Parses a whole document, then decodes it as T. Throws DecodingError.
class JSONDecoder {
  public:
    // The text is read in place when the reader's padding after it stays inside the text's
    // last page; otherwise it is copied once, into the parser's padded buffer, for the first
    // pass only.
    template <class T>
    T decode(std::string_view data) const {
        Document document(data, 0);
        const json_detail::Path top;
        return json_detail::decodeValue<T>(document.root(), json_detail::PathStep(top));
    }

    // A string with room to spare after its text (json_detail::readPadding bytes of capacity)
    // is read in place, without a copy.
    template <class T, class String>
    requires std::same_as<String, std::string> T decode(const String& data)
    const {
        Document document(data, data.capacity() - data.size());
        const json_detail::Path top;
        return json_detail::decodeValue<T>(document.root(), json_detail::PathStep(top));
    }

  private:
    // Owns the parsed form of one document for the duration of a decode.
    class Document {
      public:
        // `spare`: how many bytes after the text may be read.
        Document(std::string_view data, std::size_t spare);
        ~Document();
        Document(const Document&) = delete;
        Document& operator=(const Document&) = delete;
        json_detail::Value root() const { return root_; }

      private:
        void release() noexcept;

        json_detail::Value root_;
        void* reader_ = nullptr;  // the thread's cached reader, or one of our own
        bool borrowed_ = false;
    };
};
