/*
 * Keeps the sublayer tree: each layer owns its sublayers and points to its parent weakly.
 * Inserting first moves a layer out of any old parent.
 */
#include "UIKit/CALayer.h"

#include <algorithm>

void CALayer::addSublayer(const std::shared_ptr<CALayer>& layer) {
    insertSublayer(layer, sublayers_.size());
}

void CALayer::insertSublayer(const std::shared_ptr<CALayer>& layer, std::size_t index) {
    if (!layer || layer.get() == this) {
        return;
    }
    // Keep it alive while it leaves its old parent (which may be this layer).
    auto keep = layer;  // NOLINT(performance-unnecessary-copy-initialization)
    keep->removeFromSuperlayer();
    // Clamped after the removal, which shrinks this list when the layer was already one of its
    // sublayers; an index past the end appends.
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), keep);
    keep->superlayer_ = weak_from_this();
}

void CALayer::removeFromSuperlayer() {
    auto parent = superlayer_.lock();
    superlayer_.reset();
    if (!parent) {
        return;
    }
    auto& siblings = parent->sublayers_;
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                  [this](const auto& l) { return l.get() == this; }),
                   siblings.end());
}
