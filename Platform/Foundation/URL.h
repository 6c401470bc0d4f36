#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// An absolute address (http, https, file or any other scheme). A URL only exists once its text
// has parsed, so holding one means holding a valid address.
class URL {
  public:
    // Parses absolute address text; none when the text is not a valid absolute address
    // (no scheme, spaces or other characters that must be escaped, a malformed host or port).
    // The text is kept as given.
    static std::optional<URL> fromString(std::string_view text);
    // The file address of a local path; a relative path is taken from the current directory.
    static URL fileURLWithPath(const std::filesystem::path& path);

    const std::string& absoluteString() const { return text_; }
    std::string description() const { return text_; }
    std::string scheme() const;
    std::string host() const;
    // The path, with escapes decoded and without a trailing "/" (except for the root).
    std::string path() const;
    std::string lastPathComponent() const;
    std::optional<std::string> query() const;
    bool isFileURL() const;

    // A new address with `component` added to the path, escaped, after a "/"; the query and
    // fragment stay as they were.
    URL appendingPathComponent(std::string_view component) const;

    bool operator==(const URL& other) const { return text_ == other.text_; }

  private:
    explicit URL(std::string text) : text_(std::move(text)) {}
    std::string text_;
};
