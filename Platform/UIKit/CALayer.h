#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "UIKit/Geometry.h"
#include "UIKit/UIColor.h"

// The drawing state behind a view: corner, border and shadow, plus sublayers that
// other frameworks add (a video player's layer). Nothing is composited.
class CALayer : public std::enable_shared_from_this<CALayer> {
  public:
    CALayer() = default;
    CALayer(const CALayer&) = delete;
    CALayer& operator=(const CALayer&) = delete;
    virtual ~CALayer() = default;

    CGRect frame;
    CGFloat cornerRadius = 0;
    CGFloat borderWidth = 0;
    std::optional<UIColor> borderColor = UIColor::black();
    std::optional<UIColor> backgroundColor;
    std::optional<UIColor> shadowColor = UIColor::black();
    float shadowOpacity = 0;
    CGSize shadowOffset{0, -3};
    CGFloat shadowRadius = 3;
    bool masksToBounds = false;
    float opacity = 1;
    bool isHidden = false;
    std::string name;

    CGRect bounds() const { return {0, 0, frame.size.width, frame.size.height}; }

    const std::vector<std::shared_ptr<CALayer>>& sublayers() const { return sublayers_; }
    std::shared_ptr<CALayer> superlayer() const { return superlayer_.lock(); }
    void addSublayer(const std::shared_ptr<CALayer>& layer);
    void insertSublayer(const std::shared_ptr<CALayer>& layer, std::size_t index);
    void removeFromSuperlayer();

    // Layers added by other frameworks name their kind in hierarchy dumps.
    virtual std::string kindName() const { return "CALayer"; }

  private:
    std::vector<std::shared_ptr<CALayer>> sublayers_;
    std::weak_ptr<CALayer> superlayer_;
};
