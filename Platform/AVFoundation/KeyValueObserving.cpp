/*
 * Keeps each observable's registrations in a shared registry and delivers changes either to an
 * observer object or to a handler owned through an observation. Registrations match by canonical
 * property, but observers are told the key path as they spelled it. The registry, the observable's
 * destructor and each observation can all mark a registration inactive, so a delivery loop over a
 * copy skips it. didChangeValue compares its key path with canonical properties as given, so
 * callers must pass the canonical name.
 */
#include "AVFoundation/KeyValueObserving.h"

#include <algorithm>

// Shared by the registry and, for block-style registrations, the observation, so either side can
// disable it while the other still holds it.
struct NSKeyValueObservation::Registration {
    // As registered, and the property it names.
    std::string keyPath;
    std::string property;
    NSKeyValueObservingOptions options{};
    void* context = nullptr;
    // Observer-style registrations.
    NSKeyValueObserver* observer = nullptr;
    // Delivery dereferences the raw observer pointer only while this has not expired.
    std::weak_ptr<const void> observerLifetime;
    // Block-style registrations.
    std::function<void(const NSKeyValueChange&)> handler;
    bool active = true;
};

using Registration = NSKeyValueObservation::Registration;

struct NSKeyValueObservable::Registry {
    std::vector<std::shared_ptr<Registration>> registrations;

    void remove(const std::shared_ptr<Registration>& registration) {
        // Cleared as well as erased, because a delivery loop holding a copy of the vector still
        // sees this entry.
        registration->active = false;
        std::erase(registrations, registration);
    }
};

namespace {

// The new value is read back at delivery time rather than passed in, and an initial delivery
// carries no old value. A handler wins; otherwise the observer receives the key path as
// registered, such as "isPlaybackBufferEmpty", though matching used "playbackBufferEmpty".
void deliver(const Registration& registration, const NSKeyValueObservable& object,
             const std::any& oldValue, bool initial) {
    NSKeyValueChange change;
    if ((registration.options & NSKeyValueObservingOptionNew) != 0) {
        change.newValue = object.valueForKeyPath(registration.property);
    }
    if (!initial && (registration.options & NSKeyValueObservingOptionOld) != 0) {
        change.oldValue = oldValue;
    }
    if (registration.handler) {
        registration.handler(change);
    } else if (!registration.observerLifetime.expired()) {
        registration.observer->observeValue(registration.keyPath, &object, &change,
                                            registration.context);
    }
}

}  // namespace

void NSKeyValueObserver::observeValue(const std::optional<std::string>& /*keyPath*/,
                                      const NSKeyValueObservable* /*object*/,
                                      const NSKeyValueChange* /*change*/, void* /*context*/) {}

NSKeyValueObservation::NSKeyValueObservation(std::shared_ptr<Registration> registration,
                                             std::weak_ptr<void> registry)
    : registration_(std::move(registration)), registry_(std::move(registry)) {}

NSKeyValueObservation::~NSKeyValueObservation() {
    invalidate();
}

void NSKeyValueObservation::invalidate() {
    // Makes invalidate idempotent, so the destructor's call after an explicit one does nothing.
    if (!registration_) {
        return;
    }
    registration_->active = false;
    // Fails once the registry is gone; the line above has already disabled the registration.
    if (auto registry =
            std::static_pointer_cast<NSKeyValueObservable::Registry>(registry_.lock())) {
        registry->remove(registration_);
    }
    registration_.reset();
}

NSKeyValueObservable::NSKeyValueObservable() : registry_(std::make_shared<Registry>()) {}

// Observations that outlive the object keep their registrations alive; marked inactive here, those
// registrations are inert.
NSKeyValueObservable::~NSKeyValueObservable() {
    for (const auto& registration : registry_->registrations) {
        registration->active = false;
    }
}

void NSKeyValueObservable::addObserver(NSKeyValueObserver& observer, const std::string& keyPath,
                                       NSKeyValueObservingOptions options, void* context) {
    auto registration = std::make_shared<Registration>();
    registration->keyPath = keyPath;
    registration->property = canonicalKeyPath(keyPath);
    registration->options = options;
    registration->context = context;
    registration->observer = &observer;
    registration->observerLifetime = observer.lifetime();
    // Added before the initial delivery, so the registration already counts when the observer
    // first hears the value.
    registry_->registrations.push_back(registration);
    if ((options & NSKeyValueObservingOptionInitial) != 0) {
        deliver(*registration, *this, {}, true);
    }
}

bool NSKeyValueObservable::removeObserver(NSKeyValueObserver& observer, const std::string& keyPath,
                                          void* context) {
    auto& registrations = registry_->registrations;
    const std::string property = canonicalKeyPath(keyPath);
    // Searches from the back so the latest match is removed first. Matching uses the canonical
    // property, so either spelling of a key path works. Block-style registrations have a null
    // observer and never match.
    const auto found =
        std::find_if(registrations.rbegin(), registrations.rend(), [&](const auto& registration) {
            return registration->observer == &observer && registration->property == property &&
                   registration->context == context;
        });
    if (found == registrations.rend()) {
        return false;
    }
    registry_->remove(*found);
    return true;
}

std::shared_ptr<NSKeyValueObservation> NSKeyValueObservable::observe(
    const std::string& keyPath, NSKeyValueObservingOptions options,
    std::function<void(const NSKeyValueChange&)> handler) {
    auto registration = std::make_shared<Registration>();
    registration->keyPath = keyPath;
    registration->property = canonicalKeyPath(keyPath);
    registration->options = options;
    registration->handler = std::move(handler);
    registry_->registrations.push_back(registration);
    auto observation = std::make_shared<NSKeyValueObservation>(
        registration, std::static_pointer_cast<void>(registry_));
    if ((options & NSKeyValueObservingOptionInitial) != 0) {
        deliver(*registration, *this, {}, true);
    }
    return observation;
}

std::size_t NSKeyValueObservable::observationCount(const std::string& keyPath) const {
    return static_cast<std::size_t>(
        std::count_if(registry_->registrations.begin(), registry_->registrations.end(),
                      [&, property = canonicalKeyPath(keyPath)](const auto& registration) {
                          return registration->property == property;
                      }));
}

std::size_t NSKeyValueObservable::observationCount() const {
    return registry_->registrations.size();
}

void NSKeyValueObservable::didChangeValue(const std::string& keyPath, const std::any& oldValue) {
    // A copy: observers may add or remove registrations while they are told.
    const auto registrations = registry_->registrations;
    // Holds the registry through the loop, so an observation invalidated by a callback can still
    // lock it and erase its entry.
    const auto keepAlive = registry_;
    for (const auto& registration : registrations) {
        // Skips entries removed or invalidated by an earlier callback, which the copy still
        // contains.
        if (registration->active && registration->property == keyPath) {
            deliver(*registration, *this, oldValue, false);
        }
    }
}
