#pragma once

#include <functional>
#include <string>

#include "UIKit/UIFont.h"
#include "UIKit/UIView.h"

enum class NSTextAlignment { left, center, right, justified, natural };

enum class NSLineBreakMode {
    byWordWrapping,
    byCharWrapping,
    byClipping,
    byTruncatingHead,
    byTruncatingTail,
    byTruncatingMiddle,
};

// The deterministic text metric that stands in for glyph layout: every character is
// half the font size wide and a line is 1.2 times the font size high.
namespace TextMetrics {
// Characters, counted as UTF-8 code points.
std::size_t characterCount(const std::string& text);
CGFloat width(const std::string& text, const UIFont& font);
// Lines the text takes at `maxWidth`, at most `maxLines` (0: no limit); 0 for no text.
int lines(const std::string& text, const UIFont& font, CGFloat maxWidth, int maxLines);
// Where text is drawn, its glyphs' own widths replace the stand-in (main thread only), so
// that a label sized to its text shows it whole. Null goes back to the stand-in.
using WidthMeasure = std::function<CGFloat(const std::string& text, const UIFont& font)>;
void setWidthMeasure(WidthMeasure measure);
}  // namespace TextMetrics

class UILabel : public UIView {
  public:
    UILabel();
    explicit UILabel(CGRect frame);

    const std::string& text() const { return text_; }
    void setText(std::string text);
    // Attributed text is kept as its plain characters.
    const std::string& attributedText() const { return text_; }
    void setAttributedText(std::string text) { setText(std::move(text)); }
    const UIFont& font() const { return font_; }
    void setFont(UIFont font);
    const UIColor& textColor() const { return textColor_; }
    void setTextColor(std::optional<UIColor> color) {
        textColor_ = color.value_or(UIColor::label());
    }
    NSTextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(NSTextAlignment alignment) { alignment_ = alignment; }
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int lines);
    NSLineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(NSLineBreakMode mode) { lineBreakMode_ = mode; }
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
    void setAdjustsFontSizeToFitWidth(bool adjusts) { adjustsFontSize_ = adjusts; }
    CGFloat minimumScaleFactor() const { return minimumScaleFactor_; }
    void setMinimumScaleFactor(CGFloat factor) { minimumScaleFactor_ = factor; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
    std::optional<UIColor> highlightedTextColor;

    CGSize intrinsicContentSize() const override;
    CGFloat intrinsicHeight(CGFloat width) const override;
    CGSize sizeThatFits(CGSize size) const override;
    // Point size the text is shown at: the font's, or smaller when it adjusts to fit
    // its width (never below the minimum scale factor).
    CGFloat displayedPointSize() const;

    void describe(DisplayList& list) const override;
    void dumpState(std::vector<std::string>& parts) const override;

  private:
    std::string text_;
    UIFont font_ = UIFont::systemFont(UIFont::labelFontSize);
    UIColor textColor_ = UIColor::label();
    NSTextAlignment alignment_ = NSTextAlignment::natural;
    int numberOfLines_ = 1;
    NSLineBreakMode lineBreakMode_ = NSLineBreakMode::byTruncatingTail;
    bool adjustsFontSize_ = false;
    CGFloat minimumScaleFactor_ = 0;
    bool enabled_ = true;
    bool highlighted_ = false;
};

// "font=<name>/<size>" for dumps.
std::string dumpFont(const UIFont& font);
// Quotes text for dumps: "..." with quotes, backslashes and line breaks escaped.
std::string dumpQuoted(const std::string& text);
