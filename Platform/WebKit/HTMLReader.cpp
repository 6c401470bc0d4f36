#include "WebKit/HTMLReader.h"

#include <gumbo.h>

#include <memory>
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

// Gathers text into lines, collapsing white space as a browser shows it.
class LineWriter {
  public:
    void append(std::string_view text) {
        for (char c : text) {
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
            if (!text_.empty()) {
                text_ += '\n';
            }
            text_ += line_;
            line_.clear();
        }
        pendingSpace_ = false;
    }
    std::string finish() {
        breakLine();
        return std::move(text_);
    }

  private:
    std::string text_;
    std::string line_;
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
            return true;
        },
        [&writer](const GumboNode& node) {
            if (node.type == GUMBO_NODE_ELEMENT && isBlock(node.v.element.tag)) {
                writer.breakLine();
            } else if (node.type == GUMBO_NODE_ELEMENT && isCell(node.v.element.tag)) {
                writer.separate();
            }
        });
    return writer.finish();
}

}  // namespace

HTMLPage readHTML(std::string_view html) {
    std::unique_ptr<GumboOutput, void (*)(GumboOutput*)> output(
        gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size()),
        [](GumboOutput* parsed) { gumbo_destroy_output(&kGumboDefaultOptions, parsed); });
    if (!output) {
        return {};
    }
    return {titleOf(*output->document), textOf(*output->document)};
}
