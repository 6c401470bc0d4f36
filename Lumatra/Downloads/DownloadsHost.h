#pragma once

#include <functional>
#include <memory>

#include "CoreData/NSPersistentContainer.h"

// What the offline store and the background download session keep on the application's
// delegate. The delegate implements it, so the downloads code reaches that state through the
// application without depending on the application's own types.
class DownloadsHost {
  public:
    virtual ~DownloadsHost() = default;

    // The application's delegate, when it is a host; else null.
    static std::shared_ptr<DownloadsHost> ofApplication();

    // The background download session's completion handler, kept until its events have
    // all been delivered; it is not cleared after it has been called.
    std::function<void()> backgroundCompletionHandler;

    // The offline store's container "Quillet", made and loaded on the first read.
    virtual const std::shared_ptr<NSPersistentContainer>& persistentContainer() = 0;
};
