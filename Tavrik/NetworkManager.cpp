#include "Tavrik/NetworkManager.h"

#include "Dispatch/Environment.h"
#include "Foundation/Base64.h"
#include "Foundation/Bundle.h"
#include "Foundation/StringFormat.h"
#include "Foundation/URL.h"
#include "TavrikSettings.h"

namespace {

// The content service's address: the application's information dictionary may name it under
// this key (the way a framework takes its settings from the host's property list); otherwise
// the build's setting.
constexpr const char* kBaseAddressInfoKey = "TavrikBaseURL";

std::string configuredBaseAddress() {
    const auto& info = Bundle::main().infoDictionary();
    if (const auto found = info.find(kBaseAddressInfoKey); found != info.end()) {
        if (const auto* address = std::any_cast<std::string>(&found->second)) {
            return *address;
        }
    }
    return TavrikSettings::baseAddress;
}

}  // namespace

NetworkManager::NetworkManager() = default;

NetworkManager& NetworkManager::shared() {
    return Environment::current().object<NetworkManager>(
        [] { return std::shared_ptr<NetworkManager>(new NetworkManager()); });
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
        baseAddress = baseAddress_ ? *baseAddress_ : configuredBaseAddress();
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
        prepared.failure =
            std::make_shared<const NSError>(NSURLErrorDomain, NSURLErrorBadURL, std::move(info));
        return prepared;
    }
    URLRequest request(*url, URLRequest::CachePolicy::useProtocolCachePolicy, 60);
    request.httpMethod = "GET";
    request.setValue("Basic " + encoded, "Authorization");
    prepared.request = std::move(request);
    return prepared;
}
