#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "Combine/AnyCancellable.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/HTTPURLResponse.h"
#include "Foundation/NSError.h"
#include "Foundation/Result.h"
#include "Foundation/URLRequest.h"
#include "Foundation/URLSession.h"
#include "Tavrik/Models/ContentDecoding.h"

// Internal: builds the framework's authenticated GET requests to the content service, checks
// the answer's status and decodes its body. Stateless apart from the test hook.
class NetworkManager {
  public:
    // An answer that is not HTTP, or whose status is not exactly 200. The status received is
    // not passed on; the error has no description of its own.
    struct HTTPError {
        static constexpr const char* domain = "Tavrik.NetworkManager.HTTPError";
        enum class Case { statusCode };
        static NSError statusCode() { return NSError(domain, 0); }
    };

    // One request, not yet sent: sink() sends it.
    template <class T>
    class Request {
      public:
        using Output = Result<T>;

        // Sends the request. `receive` runs once, on the main queue, after sink() has returned,
        // with the decoded answer or the error, unless the returned token is gone by then.
        AnyCancellable sink(std::function<void(Output)> receive) &&;

      private:
        friend class NetworkManager;
        std::optional<URLRequest> request_;  // none: the address could not be formed
        std::shared_ptr<const NSError> failure_;
        std::shared_ptr<URLSession> session_;
    };

    // Created on first use, once, from any thread; lives for the process.
    static NetworkManager& shared();

    // The request for `path` (appended to the base address as text), answered as T.
    template <class T>
    Request<T> fetchData(const std::string& path);

    // Internal hook for tests: the content service's base address and the CA file that verifies
    // it (none: the system's). Never part of the framework's interface.
    void setServiceForTesting(std::string baseAddress,
                              std::optional<std::filesystem::path> caFile = std::nullopt);

  private:
    NetworkManager();

    struct Prepared {
        std::optional<URLRequest> request;
        std::shared_ptr<const NSError> failure;
        std::shared_ptr<URLSession> session;
    };
    Prepared prepare(const std::string& path) const;

    // The answer's processing, on the queue where the transfer completed.
    template <class T>
    static Result<T> process(const std::optional<std::string>& data,
                             const std::shared_ptr<const URLResponse>& response,
                             const std::shared_ptr<const NSError>& error);

    mutable std::mutex mutex_;
    std::optional<std::string> baseAddress_;  // none: the configured one
    std::shared_ptr<URLSession> session_;     // none: the shared session
};

template <class T>
NetworkManager::Request<T> NetworkManager::fetchData(const std::string& path) {
    Prepared prepared = prepare(path);
    Request<T> request;
    request.request_ = std::move(prepared.request);
    request.failure_ = std::move(prepared.failure);
    request.session_ = std::move(prepared.session);
    return request;
}

template <class T>
Result<T> NetworkManager::process(const std::optional<std::string>& data,
                                  const std::shared_ptr<const URLResponse>& response,
                                  const std::shared_ptr<const NSError>& error) {
    if (error) {
        return error;
    }
    const auto* http = dynamic_cast<const HTTPURLResponse*>(response.get());
    if (http == nullptr || http->statusCode() != 200) {
        return HTTPError::statusCode();
    }
    if (!data) {
        return decodeAnswer<T>(std::string_view());
    }
    // The received body is read in place when it has room to spare after its text.
    return decodeAnswer<T>(*data);
}

template <class T>
AnyCancellable NetworkManager::Request<T>::sink(std::function<void(Output)> receive) && {
    // Touched on the main thread only: by the delivery and by the token. The task is held
    // weakly: the session keeps it while it runs, and a finished one (its request's
    // Authorization value, its answer's headers) is not kept for the facade's life.
    struct State {
        std::function<void(Output)> receive;
        std::weak_ptr<URLSessionDataTask> task;
        bool cancelled = false;
    };
    auto state = std::make_shared<State>();
    state->receive = std::move(receive);

    auto deliver = [state](Output result) {
        DispatchQueue::main().async([state, result = std::move(result)]() mutable {
            if (state->cancelled || !state->receive) {
                return;
            }
            auto receive = std::exchange(state->receive, nullptr);
            receive(std::move(result));
        });
    };

    if (!request_) {
        deliver(failure_);
    } else {
        auto task =
            session_->dataTask(*request_, [deliver](std::optional<std::string> data,
                                                    std::shared_ptr<const URLResponse> response,
                                                    std::shared_ptr<const NSError> error) {
                deliver(process<T>(data, response, error));
            });
        state->task = task;
        task->resume();
    }
    return AnyCancellable([state] {
        state->cancelled = true;
        state->receive = nullptr;  // lets the callback and what it holds go
        if (auto task = std::exchange(state->task, {}).lock()) {
            task->cancel();
        }
    });
}
