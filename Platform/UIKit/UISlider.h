#pragma once

#include <map>
#include <memory>
#include <optional>

#include "UIKit/UIControl.h"
#include "UIKit/UIImage.h"

// A slider: a value between a minimum and a maximum, moved by dragging its thumb
// along the track. While tracking it sends valueChanged with the touch's event on
// began, moved (continuous sliders) and ended, so a handler can read the phase.
class UISlider : public UIControl {
  public:
    UISlider() = default;
    explicit UISlider(CGRect frame) : UIControl(frame) {}

    float value() const { return value_; }
    void setValue(float value, bool animated = false);
    float minimumValue() const { return minimum_; }
    void setMinimumValue(float minimum);
    float maximumValue() const { return maximum_; }
    void setMaximumValue(float maximum);
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool continuous) { continuous_ = continuous; }

    std::optional<UIColor> minimumTrackTintColor;
    std::optional<UIColor> maximumTrackTintColor;
    std::optional<UIColor> thumbTintColor;
    void setThumbImage(std::shared_ptr<UIImage> image, std::uint32_t state);
    // The state's thumb image, else the normal state's.
    std::shared_ptr<UIImage> thumbImage(std::uint32_t state) const;
    std::shared_ptr<UIImage> currentThumbImage() const { return thumbImage(state()); }

    // Where the thumb's centre lies for `value`, in the slider's coordinates.
    CGPoint pointForValue(float value) const;

    // Moves one simulated finger through `phase`, at the point of the track that stands
    // for `value` (the current value when none), through hit-testing from the top of
    // the slider's tree: a finger put down where something covers the slider moves
    // that instead. The same touch follows from began to ended or cancelled, as a real
    // finger would; a drag is began, moved..., ended. Answers whether the finger is on
    // the slider (or inside it).
    bool sendTouch(UITouchPhase phase, std::optional<float> value = std::nullopt);

    bool beginTracking(const UITouch& touch, const UIEvent* event) override;
    bool continueTracking(const UITouch& touch, const UIEvent* event) override;
    void endTracking(const UITouch* touch, const UIEvent* event) override;
    void cancelTracking(const UIEvent* event) override;

    CGSize intrinsicContentSize() const override { return {noIntrinsicMetric, 34}; }
    void describe(DisplayList& list) const override;
    void dumpState(std::vector<std::string>& parts) const override;

    static constexpr CGFloat thumbWidth = 28;

  private:
    float valueAt(CGPoint point) const;
    void track(const UITouch& touch, const UIEvent* event, bool send);

    float value_ = 0;
    float minimum_ = 0;
    float maximum_ = 1;
    bool continuous_ = true;
    std::map<std::uint32_t, std::shared_ptr<UIImage>> thumbImages_;
    std::shared_ptr<SimulatedTouch> simulated_;
    std::optional<float> exactValue_;  // the simulated finger's value, free of rounding
};
