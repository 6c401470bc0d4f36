/*
 * Maps encoding labels to the web's encoding names, chooses a page's encoding and decodes its
 * bytes to UTF-8 through ICU. sniffEncoding tries, in order, a byte order mark, a declared charset
 * label, a <meta> declaration that Prescan finds in the first 1024 bytes (for HTML only), and last
 * UTF-8 when the bytes validate, windows-1252 when they do not. decodeToUTF8 then strips a
 * matching mark and copies valid UTF-8 as it is. Otherwise it converts with the ICU converter that
 * kEncodings lists for the name, falling back to windows-1252. Every lookup goes through the
 * kEncodings table, so each name encodingForLabel answers is one decodeToUTF8 can find.
 */
#include "WebKit/TextEncoding.h"

#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>

namespace {

// One row of kEncodings. A null converter marks the two encodings that decodeToUTF8 handles itself
// before it looks for a converter.
struct Encoding {
    const char* name;       // the web's name
    const char* converter;  // ICU's
    const char* labels;     // separated by spaces
};

// The web's encodings and their labels (ICU's data here has no ISO-8859-16: its label is
// treated as unknown).
constexpr std::array kEncodings{
    Encoding{"UTF-8", "UTF-8",
             "unicode-1-1-utf-8 unicode11utf8 unicode20utf8 utf-8 utf8 "
             "x-unicode20utf8"},
    Encoding{"IBM866", "IBM866", "866 cp866 csibm866 ibm866"},
    Encoding{"ISO-8859-2", "ISO-8859-2",
             "csisolatin2 iso-8859-2 iso-ir-101 iso8859-2 iso88592 iso_8859-2 iso_8859-2:1987 l2 "
             "latin2"},
    Encoding{"ISO-8859-3", "ISO-8859-3",
             "csisolatin3 iso-8859-3 iso-ir-109 iso8859-3 iso88593 iso_8859-3 iso_8859-3:1988 l3 "
             "latin3"},
    Encoding{"ISO-8859-4", "ISO-8859-4",
             "csisolatin4 iso-8859-4 iso-ir-110 iso8859-4 iso88594 iso_8859-4 iso_8859-4:1988 l4 "
             "latin4"},
    Encoding{"ISO-8859-5", "ISO-8859-5",
             "csisolatincyrillic cyrillic iso-8859-5 iso-ir-144 iso8859-5 iso88595 iso_8859-5 "
             "iso_8859-5:1988"},
    Encoding{"ISO-8859-6", "ISO-8859-6",
             "arabic asmo-708 csiso88596e csiso88596i csisolatinarabic ecma-114 iso-8859-6 "
             "iso-8859-6-e iso-8859-6-i iso-ir-127 iso8859-6 iso88596 iso_8859-6 "
             "iso_8859-6:1987"},
    Encoding{"ISO-8859-7", "ISO-8859-7",
             "csisolatingreek ecma-118 elot_928 greek greek8 iso-8859-7 iso-ir-126 iso8859-7 "
             "iso88597 iso_8859-7 iso_8859-7:1987 sun_eu_greek"},
    Encoding{"ISO-8859-8", "ISO-8859-8",
             "csiso88598e csisolatinhebrew hebrew iso-8859-8 iso-8859-8-e iso-ir-138 iso8859-8 "
             "iso88598 iso_8859-8 iso_8859-8:1988 visual"},
    Encoding{"ISO-8859-8-I", "ISO-8859-8", "csiso88598i iso-8859-8-i logical"},
    Encoding{"ISO-8859-10", "ISO-8859-10",
             "csisolatin6 iso-8859-10 iso-ir-157 iso8859-10 iso885910 l6 latin6"},
    Encoding{"ISO-8859-13", "ISO-8859-13", "iso-8859-13 iso8859-13 iso885913"},
    Encoding{"ISO-8859-14", "ISO-8859-14", "iso-8859-14 iso8859-14 iso885914"},
    Encoding{"ISO-8859-15", "ISO-8859-15",
             "csisolatin9 iso-8859-15 iso8859-15 iso885915 iso_8859-15 l9"},
    Encoding{"KOI8-R", "KOI8-R", "cskoi8r koi koi8 koi8-r koi8_r"},
    Encoding{"KOI8-U", "KOI8-U", "koi8-ru koi8-u"},
    Encoding{"macintosh", "macintosh", "csmacintosh mac macintosh x-mac-roman"},
    Encoding{"windows-874", "windows-874",
             "dos-874 iso-8859-11 iso8859-11 iso885911 tis-620 windows-874"},
    Encoding{"windows-1250", "windows-1250", "cp1250 windows-1250 x-cp1250"},
    Encoding{"windows-1251", "windows-1251", "cp1251 windows-1251 x-cp1251"},
    Encoding{"windows-1252", "windows-1252",
             "ansi_x3.4-1968 ascii cp1252 cp819 csisolatin1 ibm819 iso-8859-1 iso-ir-100 "
             "iso8859-1 iso88591 iso_8859-1 iso_8859-1:1987 l1 latin1 us-ascii windows-1252 "
             "x-cp1252"},
    Encoding{"windows-1253", "windows-1253", "cp1253 windows-1253 x-cp1253"},
    Encoding{"windows-1254", "windows-1254",
             "cp1254 csisolatin5 iso-8859-9 iso-ir-148 iso8859-9 iso88599 iso_8859-9 "
             "iso_8859-9:1989 l5 latin5 windows-1254 x-cp1254"},
    Encoding{"windows-1255", "windows-1255", "cp1255 windows-1255 x-cp1255"},
    Encoding{"windows-1256", "windows-1256", "cp1256 windows-1256 x-cp1256"},
    Encoding{"windows-1257", "windows-1257", "cp1257 windows-1257 x-cp1257"},
    Encoding{"windows-1258", "windows-1258", "cp1258 windows-1258 x-cp1258"},
    Encoding{"x-mac-cyrillic", "x-mac-cyrillic", "x-mac-cyrillic x-mac-ukrainian"},
    Encoding{"GBK", "GBK",
             "chinese csgb2312 csiso58gb231280 gb2312 gb_2312 gb_2312-80 gbk iso-ir-58 x-gbk"},
    Encoding{"gb18030", "gb18030", "gb18030"},
    Encoding{"Big5", "Big5-HKSCS", "big5 big5-hkscs cn-big5 csbig5 x-x-big5"},
    Encoding{"EUC-JP", "EUC-JP", "cseucpkdfmtjapanese euc-jp x-euc-jp"},
    Encoding{"ISO-2022-JP", "ISO-2022-JP", "csiso2022jp iso-2022-jp"},
    Encoding{"Shift_JIS", "windows-31j",
             "csshiftjis ms932 ms_kanji shift-jis shift_jis sjis windows-31j x-sjis"},
    Encoding{"EUC-KR", "windows-949",
             "cseuckr csksc56011987 euc-kr iso-ir-149 korean ks_c_5601-1987 ks_c_5601-1989 "
             "ksc5601 ksc_5601 windows-949"},
    // Encodings that smuggle markup past filters; their content is not shown.
    Encoding{"replacement", nullptr,
             "csiso2022kr hz-gb-2312 iso-2022-cn iso-2022-cn-ext iso-2022-kr replacement"},
    Encoding{"UTF-16BE", "UTF-16BE", "unicodefffe utf-16be"},
    Encoding{"UTF-16LE", "UTF-16LE",
             "csunicode iso-10646-ucs-2 ucs-2 unicode unicodefeff utf-16 utf-16le"},
    Encoding{"x-user-defined", nullptr, "x-user-defined"},
};

// The five ASCII white-space bytes; vertical tab is not one of them.
bool isASCIISpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Lowers ASCII letters only, whatever the locale; every other byte passes unchanged.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Answers a view into the same buffer, with ASCII white space cut from both ends.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isASCIISpace(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isASCIISpace(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Matches the canonical name exactly, case included, and never the labels, so "utf8" or "Utf-8"
// answers null.
const Encoding* find(std::string_view name) {
    for (const Encoding& encoding : kEncodings) {
        if (name == encoding.name) {
            return &encoding;
        }
    }
    return nullptr;
}

// U8_NEXT advances i and sets c negative on an ill-formed sequence, so a lone 0x80 byte fails at
// once. Empty input is valid.
bool isValidUTF8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto length = static_cast<std::int64_t>(bytes.size());
    std::int64_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        if (c < 0) {
            return false;
        }
    }
    return true;
}

// The encoding a byte order mark names, and the mark's length.
std::optional<std::pair<std::string, std::size_t>> byteOrderMark(std::string_view bytes) {
    // The mark's length lets decodeToUTF8 strip the mark only when it decodes in the encoding the
    // mark names.
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        return std::pair{std::string("UTF-8"), std::size_t{3}};
    }
    if (bytes.starts_with("\xFE\xFF")) {
        return std::pair{std::string("UTF-16BE"), std::size_t{2}};
    }
    if (bytes.starts_with("\xFF\xFE")) {
        return std::pair{std::string("UTF-16LE"), std::size_t{2}};
    }
    return std::nullopt;
}

// The HTML standard's prescan of a page's first bytes for a <meta> charset declaration.
class Prescan {
  public:
    // Only the first 1024 bytes are kept, so a declaration past them is never found.
    explicit Prescan(std::string_view bytes) : s_(bytes.substr(0, 1024)) {}

    // Steps through the bytes from at_, skipping comments, other tags with their attributes, and
    // <!, </ and <? constructs, until a <meta> yields an encoding or the window ends. Each branch
    // that does not continue falls through to ++at_, which steps past a tag's '>' or past the
    // current byte.
    std::optional<std::string> encoding() {
        while (at_ < s_.size()) {
            if (startsWith("<!--")) {
                // Searching from at_ + 2 lets the dashes of the opening be part of the close, so
                // "<!-->" is a complete comment.
                const auto end = s_.find("-->", at_ + 2);
                if (end == std::string_view::npos) {
                    return std::nullopt;
                }
                at_ = end + 3;
                continue;
            }
            // The byte after "<meta" must be a space or '/', so "<metadata" is read as an ordinary
            // tag.
            if (startsWith("<meta") && at_ + 5 < s_.size() &&
                (isASCIISpace(s_[at_ + 5]) || s_[at_ + 5] == '/')) {
                // Skips "<meta" and the separator after it.
                at_ += 6;
                if (auto found = meta()) {
                    return found;
                }
            } else if (startsWith("<") &&
                       (isLetter(at_ + 1) || (byteAt(at_ + 1) == '/' && isLetter(at_ + 2)))) {
                // Skips the tag name and then its attributes, so a quoted '>' inside a value does
                // not end the tag early.
                while (at_ < s_.size() && !isASCIISpace(s_[at_]) && s_[at_] != '>') {
                    ++at_;
                }
                while (attribute()) {
                }
            } else if (startsWith("<!") || startsWith("</") || startsWith("<?")) {
                // An unterminated construct ends the whole scan with no encoding.
                at_ = s_.find('>', at_);
                if (at_ == std::string_view::npos) {
                    return std::nullopt;
                }
            }
            ++at_;
        }
        return std::nullopt;
    }

  private:
    struct Attribute {
        std::string name;
        std::string value;
    };

    // Past the end this answers NUL, which isLetter rejects, so lookahead near the end needs no
    // bounds check.
    char byteAt(std::size_t i) const { return i < s_.size() ? s_[i] : '\0'; }
    bool isLetter(std::size_t i) const {
        const char c = lower(byteAt(i));
        return c >= 'a' && c <= 'z';
    }
    // The loop in encoding keeps at_ below s_.size(), so the subtraction cannot wrap. Only the
    // input side is lowered, so `word` must already be lower case.
    bool startsWith(std::string_view word) const {
        if (s_.size() - at_ < word.size()) {
            return false;
        }
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (lower(s_[at_ + i]) != word[i]) {
                return false;
            }
        }
        return true;
    }

    // A <meta>'s attributes: answers the encoding it declares, if it declares one.
    std::optional<std::string> meta() {
        // Only the first attribute of each name counts; repeats are skipped.
        std::set<std::string> seen;
        bool gotPragma = false;
        // needPragma stays empty until a charset is seen. True means the charset came from content
        // and needs http-equiv="content-type"; false means it came from a charset attribute.
        std::optional<bool> needPragma;
        std::optional<std::string> charset;
        while (auto found = attribute()) {
            if (!seen.insert(found->name).second) {
                continue;
            }
            if (found->name == "http-equiv" && found->value == "content-type") {
                gotPragma = true;
            } else if (found->name == "content" && !charset) {
                if (auto declared = charsetInContent(found->value)) {
                    // An unknown label leaves charset empty, so this meta declares nothing unless
                    // a charset attribute follows.
                    charset = encodingForLabel(*declared);
                    needPragma = true;
                }
            } else if (found->name == "charset") {
                charset = encodingForLabel(found->value);
                needPragma = false;
            }
        }
        if (!needPragma || (*needPragma && !gotPragma) || !charset) {
            return std::nullopt;
        }
        // A page that could read its own declaration is not UTF-16.
        if (*charset == "UTF-16BE" || *charset == "UTF-16LE") {
            return "UTF-8";
        }
        if (*charset == "x-user-defined") {
            return "windows-1252";
        }
        return charset;
    }

    // The charset named in a <meta http-equiv> content value ("text/html; charset=x").
    static std::optional<std::string> charsetInContent(std::string_view content) {
        // Finds "charset" case-insensitively, skips spaces, and needs '=' next; if the '=' is
        // missing it searches again after that occurrence. In "charsetx; charset=koi8-r" the first
        // match fails and the second answers koi8-r.
        std::size_t at = 0;
        while (true) {
            std::size_t found = std::string_view::npos;
            for (std::size_t i = at; i + 7 <= content.size(); ++i) {
                bool match = true;
                for (std::size_t k = 0; k < 7 && match; ++k) {
                    match = lower(content[i + k]) == "charset"[k];
                }
                if (match) {
                    found = i;
                    break;
                }
            }
            if (found == std::string_view::npos) {
                return std::nullopt;
            }
            at = found + 7;
            while (at < content.size() && isASCIISpace(content[at])) {
                ++at;
            }
            if (at < content.size() && content[at] == '=') {
                break;
            }
        }
        ++at;
        while (at < content.size() && isASCIISpace(content[at])) {
            ++at;
        }
        if (at == content.size()) {
            return std::nullopt;
        }
        // A quoted value needs its closing quote, or there is none.
        if (content[at] == '"' || content[at] == '\'') {
            const auto end = content.find(content[at], at + 1);
            if (end == std::string_view::npos) {
                return std::nullopt;
            }
            return std::string(content.substr(at + 1, end - at - 1));
        }
        // An unquoted value ends at a space or a ';'.
        std::size_t end = at;
        while (end < content.size() && !isASCIISpace(content[end]) && content[end] != ';') {
            ++end;
        }
        return std::string(content.substr(at, end - at));
    }

    // The next attribute of a tag, names and values in lower case; none at the tag's end
    // (or the bytes' end).
    std::optional<Attribute> attribute() {
        // Leading spaces and slashes are skipped, so "<meta/charset=x>" still finds charset.
        while (at_ < s_.size() && (isASCIISpace(s_[at_]) || s_[at_] == '/')) {
            ++at_;
        }
        if (at_ >= s_.size() || s_[at_] == '>') {
            return std::nullopt;
        }
        Attribute found;
        for (;; ++at_) {
            if (at_ >= s_.size()) {
                return std::nullopt;
            }
            const char c = s_[at_];
            // An '=' at the very start is taken into the name; only an '=' after at least one name
            // byte starts a value.
            if (c == '=' && !found.name.empty()) {
                ++at_;
                return value(std::move(found));
            }
            if (isASCIISpace(c)) {
                break;
            }
            // The name ends with no value at '/' or '>'. A '>' stays at at_, so the next call sees
            // it and answers none.
            if (c == '/' || c == '>') {
                return found;
            }
            found.name += lower(c);
        }
        while (at_ < s_.size() && isASCIISpace(s_[at_])) {
            ++at_;
        }
        // Spaces not followed by '=' make a valueless attribute; at_ stays on whatever follows.
        if (at_ >= s_.size() || s_[at_] != '=') {
            return found;
        }
        ++at_;
        return value(std::move(found));
    }

    // Quoted values keep their spaces and run to the matching quote. Unquoted values end at a
    // space or '>', which is left for the caller. Reaching the bytes' end first answers none,
    // which ends the meta's attribute loop.
    std::optional<Attribute> value(Attribute found) {
        while (at_ < s_.size() && isASCIISpace(s_[at_])) {
            ++at_;
        }
        if (at_ >= s_.size()) {
            return std::nullopt;
        }
        if (s_[at_] == '"' || s_[at_] == '\'') {
            const char quote = s_[at_];
            for (++at_; at_ < s_.size(); ++at_) {
                if (s_[at_] == quote) {
                    ++at_;
                    return found;
                }
                found.value += lower(s_[at_]);
            }
            return std::nullopt;
        }
        // An empty value just before the tag's '>'.
        if (s_[at_] == '>') {
            return found;
        }
        for (; at_ < s_.size(); ++at_) {
            if (isASCIISpace(s_[at_]) || s_[at_] == '>') {
                return found;
            }
            found.value += lower(s_[at_]);
        }
        return std::nullopt;
    }

    // A view into the caller's bytes; a Prescan must not outlive them.
    std::string_view s_;
    std::size_t at_ = 0;
};

}  // namespace

// Trims and lowers the label, then scans every row's space-separated labels for an exact match: "
// Latin1 " answers windows-1252.
std::optional<std::string> encodingForLabel(std::string_view label) {
    std::string wanted(trimmed(label));
    std::transform(wanted.begin(), wanted.end(), wanted.begin(), lower);
    if (wanted.empty()) {
        return std::nullopt;
    }
    for (const Encoding& encoding : kEncodings) {
        std::string_view labels = encoding.labels;
        while (!labels.empty()) {
            const auto space = labels.find(' ');
            if (labels.substr(0, space) == wanted) {
                return encoding.name;
            }
            // The last label has no trailing space, so npos drops the rest and ends the row.
            labels.remove_prefix(space == std::string_view::npos ? labels.size() : space + 1);
        }
    }
    return std::nullopt;
}

// Skips the media type before the first ';' and reads each parameter in turn. 'text/html; Charset
// = "utf-8"' answers utf-8. Parameters without '=' are skipped, and the first charset wins even
// when its value is empty or unknown; checking the label is left to encodingForLabel.
std::optional<std::string> charsetParameter(std::string_view contentType) {
    auto semicolon = contentType.find(';');
    while (semicolon != std::string_view::npos) {
        contentType.remove_prefix(semicolon + 1);
        semicolon = contentType.find(';');
        // For the last parameter semicolon is npos, so the substring runs to the end and the loop
        // stops after it.
        std::string_view parameter = trimmed(contentType.substr(0, semicolon));
        const auto equals = parameter.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        std::string name(trimmed(parameter.substr(0, equals)));
        std::transform(name.begin(), name.end(), name.begin(), lower);
        if (name != "charset") {
            continue;
        }
        std::string_view value = trimmed(parameter.substr(equals + 1));
        // Only double quotes are removed, and only as a matching pair.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        return std::string(value);
    }
    return std::nullopt;
}

std::string sniffEncoding(std::string_view bytes, std::optional<std::string_view> declaredCharset,
                          bool html) {
    if (auto mark = byteOrderMark(bytes)) {
        return mark->first;
    }
    if (declaredCharset) {
        // An unknown declared label does not stop sniffing; the page falls through to the prescan.
        if (auto declared = encodingForLabel(*declaredCharset)) {
            return *declared;
        }
    }
    if (html) {
        if (auto declared = Prescan(bytes).encoding()) {
            return *declared;
        }
    }
    // Browsers guess where nothing is declared; valid UTF-8 is rarely anything else.
    return isValidUTF8(bytes) ? "UTF-8" : "windows-1252";
}

std::string decodeToUTF8(std::string_view bytes, const std::string& encoding) {
    // The mark is stripped only when it names the encoding being decoded; a UTF-8 mark on bytes
    // decoded as windows-1252 stays as text.
    if (auto mark = byteOrderMark(bytes); mark && mark->first == encoding) {
        bytes.remove_prefix(mark->second);
    }
    // Valid UTF-8 is copied without ICU; invalid UTF-8 goes on to ICU's UTF-8 converter.
    if (encoding == "UTF-8" && isValidUTF8(bytes)) {
        return std::string(bytes);
    }
    if (encoding == "replacement") {
        // Any non-empty input becomes a single U+FFFD; empty input stays empty.
        return bytes.empty() ? "" : "\uFFFD";
    }
    std::string utf8;
    if (encoding == "x-user-defined") {
        // Bytes past ASCII stand for themselves, in a private-use block.
        icu::UnicodeString text;
        for (char c : bytes) {
            const auto byte = static_cast<std::uint8_t>(c);
            // 0x41 stays U+0041; 0x80 becomes U+F780 and 0xFF becomes U+F7FF.
            text.append(static_cast<UChar32>(byte < 0x80 ? byte : 0xF780 + byte - 0x80));
        }
        return text.toUTF8String(utf8);
    }
    const Encoding* known = find(encoding);
    // Names missing from kEncodings decode as windows-1252.
    const char* converter = known != nullptr ? known->converter : "windows-1252";
    icu::UnicodeString text(bytes.data(), static_cast<std::int32_t>(bytes.size()), converter);
    // A bogus string means ICU could not build text with that converter, so the bytes are decoded
    // again as windows-1252.
    if (text.isBogus()) {
        text = icu::UnicodeString(bytes.data(), static_cast<std::int32_t>(bytes.size()),
                                  "windows-1252");
    }
    return text.toUTF8String(utf8);
}
