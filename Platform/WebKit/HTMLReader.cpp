#include "WebKit/HTMLReader.h"

#include "WebKit/TextEncoding.h"

#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <utility>
#include <vector>

namespace {

// Elements whose content is no text for a reader.
bool isHidden(GumboTag tag) {
    switch (tag) {
        case GUMBO_TAG_HEAD:
        case GUMBO_TAG_SCRIPT:
        case GUMBO_TAG_STYLE:
        case GUMBO_TAG_NOSCRIPT:
        case GUMBO_TAG_TEMPLATE:
        case GUMBO_TAG_IFRAME:
        case GUMBO_TAG_OBJECT:
        case GUMBO_TAG_SVG:
        case GUMBO_TAG_MATH:
        case GUMBO_TAG_TITLE:
            return true;
        default:
            return false;
    }
}

// Elements that stand on lines of their own.
bool isBlock(GumboTag tag) {
    switch (tag) {
        case GUMBO_TAG_ADDRESS:
        case GUMBO_TAG_ARTICLE:
        case GUMBO_TAG_ASIDE:
        case GUMBO_TAG_BLOCKQUOTE:
        case GUMBO_TAG_BODY:
        case GUMBO_TAG_BR:
        case GUMBO_TAG_CAPTION:
        case GUMBO_TAG_DD:
        case GUMBO_TAG_DETAILS:
        case GUMBO_TAG_DIV:
        case GUMBO_TAG_DL:
        case GUMBO_TAG_DT:
        case GUMBO_TAG_FIELDSET:
        case GUMBO_TAG_FIGCAPTION:
        case GUMBO_TAG_FIGURE:
        case GUMBO_TAG_FOOTER:
        case GUMBO_TAG_FORM:
        case GUMBO_TAG_H1:
        case GUMBO_TAG_H2:
        case GUMBO_TAG_H3:
        case GUMBO_TAG_H4:
        case GUMBO_TAG_H5:
        case GUMBO_TAG_H6:
        case GUMBO_TAG_HEADER:
        case GUMBO_TAG_HR:
        case GUMBO_TAG_HTML:
        case GUMBO_TAG_LEGEND:
        case GUMBO_TAG_LI:
        case GUMBO_TAG_MAIN:
        case GUMBO_TAG_NAV:
        case GUMBO_TAG_OL:
        case GUMBO_TAG_P:
        case GUMBO_TAG_PRE:
        case GUMBO_TAG_SECTION:
        case GUMBO_TAG_SUMMARY:
        case GUMBO_TAG_TABLE:
        case GUMBO_TAG_TR:
        case GUMBO_TAG_UL:
            return true;
        default:
            return false;
    }
}

bool isCell(GumboTag tag) {
    return tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Elements whose white space and line breaks are kept as written.
bool isPreformatted(GumboTag tag) {
    return tag == GUMBO_TAG_PRE || tag == GUMBO_TAG_LISTING || tag == GUMBO_TAG_PLAINTEXT ||
           tag == GUMBO_TAG_XMP || tag == GUMBO_TAG_TEXTAREA;
}

// Gathers text into lines, collapsing white space as a browser shows it, except in
// preformatted text, whose spaces and line breaks (empty lines too) stay.
class LineWriter {
  public:
    void append(std::string_view text) {
        for (char c : text) {
            if (preformatted_ > 0) {
                if (c == '\n') {
                    endLine();
                } else {
                    line_ += c;
                }
                continue;
            }
            if (isSpace(c)) {
                pendingSpace_ = !line_.empty();
                continue;
            }
            if (pendingSpace_) {
                line_ += ' ';
                pendingSpace_ = false;
            }
            line_ += c;
        }
    }
    // Words on either side stay apart (table cells).
    void separate() { pendingSpace_ = !line_.empty(); }
    void breakLine() {
        if (!line_.empty()) {
            endLine();
        }
        pendingSpace_ = false;
    }
    void enterPreformatted() { ++preformatted_; }
    void leavePreformatted() { --preformatted_; }
    std::string finish() {
        breakLine();
        return std::move(text_);
    }

  private:
    void endLine() {
        if (lines_++ > 0) {
            text_ += '\n';
        }
        text_ += line_;
        line_.clear();
    }

    std::string text_;
    std::string line_;
    std::size_t lines_ = 0;
    int preformatted_ = 0;
    bool pendingSpace_ = false;
};

bool isTextNode(const GumboNode& node) {
    return node.type == GUMBO_NODE_TEXT || node.type == GUMBO_NODE_WHITESPACE ||
           node.type == GUMBO_NODE_CDATA;
}

const GumboVector* childrenOf(const GumboNode& node) {
    switch (node.type) {
        case GUMBO_NODE_DOCUMENT:
            return &node.v.document.children;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
            return &node.v.element.children;
        default:
            return nullptr;
    }
}

// Walks the tree without recursion, so that deeply nested markup cannot exhaust the stack.
// `visit` answers whether to enter an element; `leave` runs after its children.
template <class Visit, class Leave>
void walk(const GumboNode& root, Visit visit, Leave leave) {
    struct Step {
        const GumboNode* node;
        bool leaving;
    };
    std::vector<Step> steps{{&root, false}};
    while (!steps.empty()) {
        Step step = steps.back();
        steps.pop_back();
        if (step.leaving) {
            leave(*step.node);
            continue;
        }
        if (!visit(*step.node)) {
            continue;
        }
        steps.push_back({step.node, true});
        if (const GumboVector* children = childrenOf(*step.node)) {
            for (unsigned i = children->length; i > 0; --i) {
                steps.push_back({static_cast<const GumboNode*>(children->data[i - 1]), false});
            }
        }
    }
}

std::string titleOf(const GumboNode& document) {
    const GumboNode* title = nullptr;
    walk(
        document,
        [&title](const GumboNode& node) {
            if (title != nullptr) {
                return false;
            }
            if (node.type == GUMBO_NODE_ELEMENT && node.v.element.tag == GUMBO_TAG_TITLE) {
                title = &node;
                return false;
            }
            // An SVG's <title> is a tooltip, not the document's.
            return node.type != GUMBO_NODE_ELEMENT || node.v.element.tag != GUMBO_TAG_SVG;
        },
        [](const GumboNode&) {});
    LineWriter writer;
    if (title != nullptr) {
        const GumboVector& children = title->v.element.children;
        for (unsigned i = 0; i < children.length; ++i) {
            const auto& child = *static_cast<const GumboNode*>(children.data[i]);
            if (isTextNode(child)) {
                writer.append(child.v.text.text);
            }
        }
    }
    return writer.finish();
}

std::string textOf(const GumboNode& document) {
    LineWriter writer;
    walk(
        document,
        [&writer](const GumboNode& node) {
            if (isTextNode(node)) {
                writer.append(node.v.text.text);
                return false;
            }
            if (node.type == GUMBO_NODE_DOCUMENT) {
                return true;
            }
            if (node.type != GUMBO_NODE_ELEMENT) {
                return false;  // comments, templates
            }
            const GumboTag tag = node.v.element.tag;
            if (isHidden(tag)) {
                return false;
            }
            if (isBlock(tag)) {
                writer.breakLine();
            } else if (isCell(tag)) {
                writer.separate();
            }
            if (isPreformatted(tag)) {
                writer.enterPreformatted();
            }
            return true;
        },
        [&writer](const GumboNode& node) {
            if (node.type != GUMBO_NODE_ELEMENT) {
                return;
            }
            const GumboTag tag = node.v.element.tag;
            if (isPreformatted(tag)) {
                writer.leavePreformatted();
            }
            if (isBlock(tag)) {
                writer.breakLine();
            } else if (isCell(tag)) {
                writer.separate();
            }
        });
    return writer.finish();
}

// Gumbo's memory, held so that a parse can be abandoned and its tree let go without
// Gumbo: its own release recurses through the tree, which a deep page overflows, and it
// has no way to stop a parse that costs too much. Each block sits in a list behind a
// header; past the memory or time allowed, the allocation jumps back out of the parse
// (Gumbo is C: no destructor is skipped) and the list is freed.
class ParseArena {
  public:
    ParseArena(std::size_t memory, double seconds) : memoryLimit_(memory) {
        deadline_ = cpuSeconds() + seconds;
    }
    ~ParseArena() {
        while (head_ != nullptr) {
            Block* next = head_->next;
            std::free(head_);
            head_ = next;
        }
    }
    ParseArena(const ParseArena&) = delete;
    ParseArena& operator=(const ParseArena&) = delete;

    // The parsed document, or null with `failure` set when the parse went past a limit.
    GumboOutput* parse(std::string_view html) {
        GumboOptions options = kGumboDefaultOptions;
        options.allocator = &ParseArena::allocate;
        options.deallocator = &ParseArena::deallocate;
        options.userdata = this;
        // Gumbo copies the open elements into every parse error it keeps: quadratic in a
        // deep page's depth. Nothing here reads them.
        options.max_errors = 0;
        return parseOrEscape(options, html);
    }

    const std::string& failure() const { return failure_; }

  private:
    struct alignas(std::max_align_t) Block {
        Block* previous;
        Block* next;
        std::size_t size;
    };

    static double cpuSeconds() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
    }

    GumboOutput* parseOrEscape(const GumboOptions& options, std::string_view html) {
        if (setjmp(escape_) != 0) {
            return nullptr;
        }
        return gumbo_parse_with_options(&options, html.data(), html.size());
    }

    [[noreturn]] void fail(const char* why) {
        failure_ = why;
        std::longjmp(escape_, 1);
    }

    static void* allocate(void* userdata, std::size_t size) {
        auto& arena = *static_cast<ParseArena*>(userdata);
        if (arena.live_ + size > arena.memoryLimit_) {
            arena.fail("the page needs more memory than a page may use");
        }
        // Reading the thread's clock costs a system call; every so often is enough.
        if (++arena.allocations_ % 64 == 0 && cpuSeconds() > arena.deadline_) {
            arena.fail("the page takes longer to read than a page may take");
        }
        auto* block = static_cast<Block*>(std::malloc(sizeof(Block) + size));
        if (block == nullptr) {
            arena.fail("out of memory");
        }
        block->previous = nullptr;
        block->next = arena.head_;
        block->size = size;
        if (arena.head_ != nullptr) {
            arena.head_->previous = block;
        }
        arena.head_ = block;
        arena.live_ += size;
        return block + 1;
    }

    static void deallocate(void* userdata, void* pointer) {
        if (pointer == nullptr) {
            return;
        }
        auto& arena = *static_cast<ParseArena*>(userdata);
        Block* block = static_cast<Block*>(pointer) - 1;
        (block->previous != nullptr ? block->previous->next : arena.head_) = block->next;
        if (block->next != nullptr) {
            block->next->previous = block->previous;
        }
        arena.live_ -= block->size;
        std::free(block);
    }

    std::size_t memoryLimit_;
    double deadline_ = 0;
    std::size_t live_ = 0;
    std::uint64_t allocations_ = 0;
    Block* head_ = nullptr;
    std::jmp_buf escape_{};
    std::string failure_;
};

}  // namespace

HTMLReading readHTML(std::string_view html) {
    // Decoded text may be larger than the bytes it came from.
    if (html.size() > 3 * kMaxPageBytes) {
        return {std::nullopt, "the page is larger than a page may be"};
    }
    // Gumbo needs ten to forty times a page's size; a page that makes it need far more
    // (formatting elements cloned into every paragraph, say) is hostile. Pages read at
    // several megabytes a second; a slow one makes Gumbo scan a deep stack for every tag.
    constexpr double megabyte = 1 << 20;
    ParseArena arena((std::size_t{64} << 20) + 24 * html.size(),
                     1 + static_cast<double>(html.size()) / megabyte);
    GumboOutput* output = arena.parse(html);
    if (output == nullptr) {
        return {std::nullopt, arena.failure()};
    }
    return {HTMLPage{titleOf(*output->document), textOf(*output->document)}, {}};
}

namespace {

bool isPlainText(std::optional<std::string_view> contentType) {
    if (!contentType) {
        return false;
    }
    std::string type(contentType->substr(0, contentType->find(';')));
    std::erase_if(type, isSpace);
    std::transform(type.begin(), type.end(), type.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return type == "text/plain";
}

// Plain text as it is shown: its lines as they are, whatever ends them.
std::string plainText(std::string_view text) {
    std::string lines;
    lines.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            lines += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else if (text[i] == '\0') {
            lines += "\uFFFD";  // as HTML shows it; text for drawing ends at a NUL
        } else {
            lines += text[i];
        }
    }
    while (!lines.empty() && lines.back() == '\n') {
        lines.pop_back();
    }
    return lines;
}

}  // namespace

HTMLReading readPage(std::string_view body, std::optional<std::string_view> contentType) {
    if (body.size() > kMaxPageBytes) {
        return {std::nullopt, "the page is larger than a page may be"};
    }
    const bool plain = isPlainText(contentType);
    std::optional<std::string> charset;
    if (contentType) {
        charset = charsetParameter(*contentType);
    }
    const std::string text = decodeToUTF8(body, sniffEncoding(body, charset, !plain));
    if (plain) {
        return {HTMLPage{{}, plainText(text)}, {}};
    }
    return readHTML(text);
}
