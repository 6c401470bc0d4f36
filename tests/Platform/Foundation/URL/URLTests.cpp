/*
 * Tests small Foundation helpers. URL parsing accepts only absolute addresses and keeps their text
 * as given, while its accessors return decoded parts. File URLs and appended path components
 * escape what they must. The file also covers standard Base64 with padding, the %@ placeholder
 * formatter, request headers whose names ignore case, and response headers that give a length and
 * a MIME type.
 */
#include <gtest/gtest.h>

#include "Foundation/Base64.h"
#include "Foundation/HTTPURLResponse.h"
#include "Foundation/StringFormat.h"
#include "Foundation/URL.h"
#include "Foundation/URLRequest.h"

namespace {

TEST(URLParsing, AcceptsAbsoluteAddressesOnly) {
    const std::vector<std::string> valid = {
        "https://api.example.com/v1/collections/abc/items",
        "http://127.0.0.1:8080/videos/-5/files?format=mp4",
        "file:///var/tmp/a%20b.mp4",
        "fb1234://authorize?token=x#frag",
        "https://example.com",
    };
    for (const auto& text : valid) {
        auto url = URL::fromString(text);
        ASSERT_TRUE(url) << text;
        // The absolute string is the input unchanged: no lowercasing, no added slash, escapes left
        // as written.
        EXPECT_EQ(url->absoluteString(), text);  // kept as given
    }
    const std::vector<std::string> invalid = {
        "",
        "collections/abc/items",        // no scheme
        "https://api.example.com/a b",  // space
        "https://exa mple.com/",
        "https://example.com/{id}",
        "https://example.com/%zz",
        "https://example.com:99999/",    // port out of range
        "http://",                       // no host
        "https://example.com/\xC3\xA9",  // unescaped non-ASCII
    };
    for (const auto& text : invalid) {
        EXPECT_FALSE(URL::fromString(text)) << text;
    }
}

TEST(URLParsing, ExposesItsParts) {
    // This address has a mixed-case host, an escaped space, a trailing slash, a query and a
    // fragment, all in one.
    auto url = URL::fromString("https://Example.com:8443/a/b%20c/?q=1&r=2#top");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "https");
    // The host keeps its capitals.
    EXPECT_EQ(url->host(), "Example.com");
    // The path is percent-decoded and its trailing slash dropped: "/a/b%20c/" gives "/a/b c".
    EXPECT_EQ(url->path(), "/a/b c");
    EXPECT_EQ(url->lastPathComponent(), "b c");
    // The query has no leading '?' and stops before the fragment.
    EXPECT_EQ(url->query(), "q=1&r=2");
    EXPECT_FALSE(url->isFileURL());
    // With no '?' at all there is no query value, not an empty one.
    EXPECT_FALSE(URL::fromString("https://example.com")->query());
}

TEST(URLFiles, FileURLsRoundTripPaths) {
    URL file = URL::fileURLWithPath("/tmp/Documents/My Video #1.mp4");
    EXPECT_TRUE(file.isFileURL());
    // The space becomes %20 and '#' becomes %23, so the '#' is not read back as a fragment.
    EXPECT_EQ(file.absoluteString(), "file:///tmp/Documents/My%20Video%20%231.mp4");
    EXPECT_EQ(file.path(), "/tmp/Documents/My Video #1.mp4");
    EXPECT_EQ(file.lastPathComponent(), "My Video #1.mp4");
    // The escaped form parses again as a URL.
    EXPECT_TRUE(URL::fromString(file.absoluteString()));

    URL relative = URL::fileURLWithPath("some/file.txt");
    // A relative path is resolved against the process's current directory.
    EXPECT_EQ(relative.path(), (std::filesystem::current_path() / "some/file.txt").string());
}

TEST(URLFiles, AppendingPathComponent) {
    URL documents = URL::fileURLWithPath("/data/Documents");
    EXPECT_EQ(documents.appendingPathComponent("42.mp4").path(), "/data/Documents/42.mp4");
    // A trailing slash on the base does not produce a doubled separator.
    EXPECT_EQ(URL::fileURLWithPath("/data/Documents/").appendingPathComponent("a b").path(),
              "/data/Documents/a b");

    auto remote = URL::fromString("https://example.com/base?x=1");
    ASSERT_TRUE(remote);
    URL appended = remote->appendingPathComponent("a b?");
    // The component is escaped (space to %20, '?' to %3F) and inserted before the existing query,
    // which stays. path() decodes it back.
    EXPECT_EQ(appended.absoluteString(), "https://example.com/base/a%20b%3F?x=1");
    EXPECT_EQ(appended.path(), "/base/a b?");
    // A host with no path gains "/v", and the '/' inside the query is not taken as part of the
    // path.
    EXPECT_EQ(URL::fromString("https://example.com?next=/x")
                  ->appendingPathComponent("v")
                  .absoluteString(),
              "https://example.com/v?next=/x");
}

TEST(Base64, EncodesWithStandardAlphabetAndPadding) {
    struct Case {
        std::string bytes, encoded;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {std::string("\xFB\xFF\xBF", 3), "+/+/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64EncodedString(c.bytes), c.encoded);
    }
    std::string long_ = base64EncodedString(std::string(100, 'x'));
    // 100 bytes make ceil(100/3) = 34 groups of 4 characters, which is 136.
    EXPECT_EQ(long_.size(), 136u);
    EXPECT_EQ(long_.find('\n'), std::string::npos);  // no line breaks
    // A 32-character key and a colon: 44 characters, no padding.
    std::string credential = std::string(32, 'k') + ":";
    // 33 bytes is exactly 11 groups of three, so 44 characters and no '='.
    EXPECT_EQ(base64EncodedString(credential).size(), 44u);
    EXPECT_EQ(base64EncodedString(credential).find('='), std::string::npos);
}

TEST(StringFormat, ReplacesObjectPlaceholdersInOrder) {
    // Each %@ takes the next argument in turn. An empty argument inserts nothing.
    EXPECT_EQ(stringWithFormat("%@:%@", {"key", ""}), "key:");
    // "%%" becomes a single literal '%'.
    EXPECT_EQ(stringWithFormat("%@/%@ 100%%", {"a", "b"}), "a/b 100%");
    // A placeholder with no argument left is replaced by nothing.
    EXPECT_EQ(stringWithFormat("%@-%@", {"only"}), "only-");
    EXPECT_EQ(stringWithFormat("%@", {"%@"}), "%@");  // arguments are not formatted again
}

TEST(URLRequestFields, HeaderNamesIgnoreCase) {
    URLRequest request(*URL::fromString("https://example.com/"));
    // These are the defaults of a new request: GET, a 60 s timeout and the protocol's cache
    // policy.
    EXPECT_EQ(request.httpMethod, "GET");
    EXPECT_EQ(request.timeoutInterval, 60);
    EXPECT_EQ(request.cachePolicy, URLRequest::CachePolicy::useProtocolCachePolicy);
    request.setValue("one", "Authorization");
    // Setting a value under a name that differs only in case replaces the one entry, and lookup
    // also ignores case.
    request.setValue("two", "authorization");
    EXPECT_EQ(request.allHTTPHeaderFields.size(), 1u);
    EXPECT_EQ(request.value("AUTHORIZATION"), "two");
    // Setting nullopt removes the field.
    request.setValue(std::nullopt, "Authorization");
    EXPECT_FALSE(request.value("Authorization"));
}

TEST(HTTPURLResponseFields, SizeAndTypeComeFromTheHeaders) {
    URL url = *URL::fromString("https://example.com/");
    HTTPURLResponse sized(url, 200,
                          {{"Content-Length", "1234"}, {"Content-Type", "video/mp4; codecs=x"}});
    EXPECT_EQ(sized.expectedContentLength(), 1234);
    // The MIME type is the Content-Type without its parameters after ';'.
    EXPECT_EQ(sized.mimeType(), "video/mp4");
    EXPECT_EQ(sized.value("content-length"), "1234");
    HTTPURLResponse chunked(url, 200, {{"Transfer-Encoding", "chunked"}});
    // With no Content-Length the expected length is -1.
    EXPECT_EQ(chunked.expectedContentLength(), -1);
    HTTPURLResponse garbled(url, 200, {{"Content-Length", "12x"}});
    // A Content-Length that is not wholly numeric also gives -1, not a partial 12.
    EXPECT_EQ(garbled.expectedContentLength(), -1);
}

}  // namespace
