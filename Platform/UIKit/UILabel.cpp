/*
 * Implements the text metric that labels are measured with, and a label that sizes, draws and
 * dumps its text by it. Width is half the point size per UTF-8 code point unless a width measure
 * is installed. The line count is the larger of the explicit breaks and the wrapped width, capped
 * by numberOfLines. describe emits one text item at the displayed point size, in the
 * highlight-chosen colour with its alpha halved when disabled.
 */
#include "UIKit/UILabel.h"
#include "UIKit/DisplayList.h"

#include <cmath>
#include <cstdio>

std::size_t TextMetrics::characterCount(const std::string& text) {
    std::size_t count = 0;
    for (unsigned char c : text) {
        // Bytes of the form 10xxxxxx continue a code point, so only lead bytes count: "é" is two
        // bytes and one character.
        if ((c & 0xC0U) != 0x80U) {
            ++count;
        }
    }
    return count;
}

namespace {

TextMetrics::WidthMeasure& widthMeasure() {
    static TextMetrics::WidthMeasure measure;
    return measure;
}

}  // namespace

void TextMetrics::setWidthMeasure(WidthMeasure measure) {
    widthMeasure() = std::move(measure);
}

CGFloat TextMetrics::width(const std::string& text, const UIFont& font) {
    if (const auto& measure = widthMeasure()) {
        return measure(text, font);
    }
    // Example: "Hello" at 17 points is 5 × 0.5 × 17 = 42.5 wide.
    return static_cast<CGFloat>(characterCount(text)) * 0.5 * font.pointSize();
}

int TextMetrics::lines(const std::string& text, const UIFont& font, CGFloat maxWidth,
                       int maxLines) {
    if (text.empty()) {
        return 0;
    }
    int explicitLines = 1;
    for (char c : text) {
        if (c == '\n') {
            ++explicitLines;
        }
    }
    int lines = explicitLines;
    // Wrapping applies only with a positive width and a label not limited to one line. Example:
    // text 85 wide at maxWidth 40 takes ceil(2.125) = 3 lines, and a cap of 2 gives 2.
    if (maxWidth > 0 && maxLines != 1) {
        lines = std::max(explicitLines, static_cast<int>(std::ceil(width(text, font) / maxWidth)));
    }
    if (maxLines > 0) {
        lines = std::min(lines, maxLines);
    }
    return lines;
}

UILabel::UILabel() : UILabel(CGRect{}) {}

UILabel::UILabel(CGRect frame) : UIView(frame) {
    setInteractiveByDefault(false);
}

// An unchanged value marks nothing: screens set their texts on every tick, and
// each mark lays the whole window out again.
void UILabel::setText(std::string text) {
    if (text == text_) {
        return;
    }
    text_ = std::move(text);
    invalidateIntrinsicContentSize();
}

void UILabel::setFont(UIFont font) {
    if (font == font_) {
        return;
    }
    font_ = std::move(font);
    invalidateIntrinsicContentSize();
}

void UILabel::setNumberOfLines(int lines) {
    // Negative counts become 0, which means no limit.
    lines = std::max(0, lines);
    if (lines == numberOfLines_) {
        return;
    }
    numberOfLines_ = lines;
    invalidateIntrinsicContentSize();
}

CGSize UILabel::intrinsicContentSize() const {
    if (text_.empty()) {
        return {0, 0};
    }
    // Width 0 means no wrapping, so the text takes one line per explicit break. Example: "a\nb" at
    // 17 points counts three characters, so it is 25.5 wide and 2 × 20.4 = 40.8 high.
    int lines = TextMetrics::lines(text_, font_, 0, numberOfLines_);
    return {TextMetrics::width(text_, font_), lines * font_.lineHeight()};
}

CGFloat UILabel::intrinsicHeight(CGFloat width) const {
    return TextMetrics::lines(text_, font_, width, numberOfLines_) * font_.lineHeight();
}

CGSize UILabel::sizeThatFits(CGSize size) const {
    CGFloat full = TextMetrics::width(text_, font_);
    // The width shrinks to the offered width only when the label may wrap; a one-line label
    // answers its full text width even when that is wider.
    CGFloat width = size.width > 0 && numberOfLines_ != 1 ? std::min(full, size.width) : full;
    return {width, intrinsicHeight(size.width)};
}

CGFloat UILabel::displayedPointSize() const {
    CGFloat size = font_.pointSize();
    CGFloat width = frame().size.width;
    // Only a one-line label that adjusts, has a frame width and has text shrinks. Example: text
    // needing 200 in a 100-wide frame with minimum 0.75 scales by max(0.5, 0.75), so 17 points
    // shows at 12.75.
    if (!adjustsFontSize_ || numberOfLines_ != 1 || width <= 0 || text_.empty()) {
        return size;
    }
    CGFloat needed = TextMetrics::width(text_, font_);
    if (needed <= width) {
        return size;
    }
    CGFloat scale = std::max(width / needed, minimumScaleFactor_);
    return size * scale;
}

std::string dumpFont(const UIFont& font) {
    char size[32];
    std::snprintf(size, sizeof size, "%g", font.pointSize());
    return "font=" + font.fontName() + "/" + size;
}

void UILabel::dumpState(std::vector<std::string>& parts) const {
    parts.push_back("text=" + dumpQuoted(text_));
    // Only what differs from a new label, to keep lines short.
    if (textColor_ != UIColor::label()) {
        parts.push_back("color=" + textColor_.hexString());
    }
    if (font_ != UIFont::systemFont(UIFont::labelFontSize)) {
        parts.push_back(dumpFont(font_));
    }
    UIView::dumpState(parts);
}

std::string dumpQuoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
    return out + "\"";
}

void UILabel::describe(DisplayList& list) const {
    if (text_.empty()) {
        return;
    }
    auto& item = list.add(DisplayItem::Kind::text, {{0, 0}, bounds().size});
    item.text = text_;
    item.font = UIFont(font_.fontName(), displayedPointSize());
    // The highlighted colour applies only when the label is highlighted and the colour is set.
    UIColor color = highlighted_ && highlightedTextColor ? *highlightedTextColor : textColor_;
    if (!enabled_) {
        color = color.withAlphaComponent(color.alphaComponent() * 0.5);
    }
    item.color = color;
    item.alignment = alignment_;
    item.lines = numberOfLines_;
    item.lineBreak = lineBreakMode_;
}
