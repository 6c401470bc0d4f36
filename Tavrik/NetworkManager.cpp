#include "Tavrik/NetworkManager.h"

#include "Foundation/Base64.h"
#include "Foundation/StringFormat.h"
#include "Foundation/URL.h"
#include "TavrikSettings.h"

NetworkManager::NetworkManager() : baseAddress_(TavrikSettings::baseAddress) {}

NetworkManager& NetworkManager::shared() {
    static NetworkManager manager;
    return manager;
}

void NetworkManager::setServiceForTesting(std::string baseAddress,
                                          std::optional<std::filesystem::path> caFile) {
    std::shared_ptr<URLSession> session;
    if (caFile) {
        URLSessionConfiguration configuration = URLSessionConfiguration::defaultConfiguration();
        configuration.caBundle = std::move(caFile);
        session = URLSession::make(std::move(configuration));
    }
    std::lock_guard lock(mutex_);
    baseAddress_ = std::move(baseAddress);
    session_ = std::move(session);
}

NetworkManager::Prepared NetworkManager::prepare(const std::string& path) const {
    Prepared prepared;
    std::string baseAddress;
    {
        std::lock_guard lock(mutex_);
        baseAddress = baseAddress_;
        prepared.session = session_ ? session_ : URLSession::shared();
    }
    // The key is the user name of Basic authentication, with an empty password.
    const std::string credential = stringWithFormat("%@:%@", {TavrikSettings::apiKey, ""});
    const std::string encoded = base64EncodedString(credential);

    // Joined as text: nothing is added between the two and nothing is escaped.
    const std::string address = baseAddress + path;
    std::optional<URL> url = URL::fromString(address);
    if (!url) {
        NSError::UserInfo info;
        info.localizedDescription = "bad URL";
        info.values["NSErrorFailingURLStringKey"] = address;
        prepared.failure = NSError(NSURLErrorDomain, NSURLErrorBadURL, std::move(info));
        return prepared;
    }
    URLRequest request(*url, URLRequest::CachePolicy::useProtocolCachePolicy, 60);
    request.httpMethod = "GET";
    request.setValue("Basic " + encoded, "Authorization");
    prepared.request = std::move(request);
    return prepared;
}
