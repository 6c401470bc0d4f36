#include "Foundation/CurlErrors.h"

#include "Foundation/URLSession.h"

std::int64_t urlErrorCode(CURLcode result) {
    switch (result) {
        case CURLE_OPERATION_TIMEDOUT:
            return NSURLErrorTimedOut;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return NSURLErrorCannotFindHost;
        case CURLE_COULDNT_CONNECT:
            return NSURLErrorCannotConnectToHost;
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return NSURLErrorNetworkConnectionLost;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_USE_SSL_FAILED:
            return NSURLErrorSecureConnectionFailed;
        case CURLE_URL_MALFORMAT:
            return NSURLErrorBadURL;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return NSURLErrorUnsupportedURL;
        case CURLE_TOO_MANY_REDIRECTS:
            return NSURLErrorHTTPTooManyRedirects;
        case CURLE_FILE_COULDNT_READ_FILE:
            return NSURLErrorFileDoesNotExist;
        case CURLE_WRITE_ERROR:
            return NSURLErrorCannotWriteToFile;
        case CURLE_ABORTED_BY_CALLBACK:
            return NSURLErrorCancelled;
        default:
            return NSURLErrorUnknown;
    }
}

namespace {

const char* sentence(std::int64_t code) {
    switch (code) {
        case NSURLErrorCancelled:
            return "cancelled";
        case NSURLErrorBadURL:
            return "bad URL";
        case NSURLErrorTimedOut:
            return "The request timed out.";
        case NSURLErrorUnsupportedURL:
            return "unsupported URL";
        case NSURLErrorCannotFindHost:
            return "A server with the specified hostname could not be found.";
        case NSURLErrorCannotConnectToHost:
            return "Could not connect to the server.";
        case NSURLErrorNetworkConnectionLost:
            return "The network connection was lost.";
        case NSURLErrorHTTPTooManyRedirects:
            return "too many HTTP redirects";
        case NSURLErrorFileDoesNotExist:
            return "The requested URL was not found on this server.";
        case NSURLErrorSecureConnectionFailed:
            return "An SSL error has occurred and a secure connection to the server cannot be "
                   "made.";
        case NSURLErrorCannotCreateFile:
            return "The file for the download could not be created.";
        case NSURLErrorCannotWriteToFile:
            return "The downloaded data could not be written to a file.";
        default:
            return "An unknown error occurred.";
    }
}

}  // namespace

std::shared_ptr<const NSError> urlError(std::int64_t code, const std::string& url,
                                        const std::string& detail) {
    NSError::UserInfo info;
    info.localizedDescription = sentence(code);
    info.values["NSErrorFailingURLStringKey"] = url;
    if (!detail.empty()) {
        info.values["NSDebugDescription"] = detail;
    }
    return std::make_shared<const NSError>(NSURLErrorDomain, code, std::move(info));
}
