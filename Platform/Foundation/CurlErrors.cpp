/*
 * Turns a libcurl result, and for a failed peer verification also the TLS verify result, into an
 * NSURLError code. urlError then wraps the code in an NSError whose description is the caller's
 * text or the sentence for that code, and which records the failing URL and any debug detail.
 * Callers map with urlErrorCode first and pass its code to urlError.
 */
#include "Foundation/CurlErrors.h"

#include <openssl/x509_vfy.h>

#include "Foundation/URLSession.h"

namespace {

// A certificate that failed verification, by what the TLS library found wrong with it.
std::int64_t certificateErrorCode(long verifyResult) {
    // An expired certificate and one that is not yet valid keep separate codes; every problem with
    // building the issuer chain counts as an unknown root.
    switch (verifyResult) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return NSURLErrorServerCertificateHasBadDate;
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return NSURLErrorServerCertificateNotYetValid;
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
            return NSURLErrorServerCertificateHasUnknownRoot;
        default:
            // Anything else, and a chain that verified but names another server.
            return NSURLErrorServerCertificateUntrusted;
    }
}

}  // namespace

std::int64_t urlErrorCode(CURLcode result, long verifyResult) {
    switch (result) {
        // Only a failed peer verification reads verifyResult; every other result ignores it.
        case CURLE_PEER_FAILED_VERIFICATION:
            return certificateErrorCode(verifyResult);
        case CURLE_OPERATION_TIMEDOUT:
            return NSURLErrorTimedOut;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return NSURLErrorCannotFindHost;
        case CURLE_COULDNT_CONNECT:
            return NSURLErrorCannotConnectToHost;
        // Results that break off a transfer already under way all count as a lost connection.
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return NSURLErrorNetworkConnectionLost;
        // Handshake and TLS setup failures are reported as a failed secure connection, apart from
        // the certificate codes above.
        case CURLE_SSL_CONNECT_ERROR:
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
        // A transfer stopped by its own callback is reported as cancelled.
        case CURLE_ABORTED_BY_CALLBACK:
            return NSURLErrorCancelled;
        default:
            return NSURLErrorUnknown;
    }
}

namespace {

const char* sentence(std::int64_t code) {
    // A code with no case here, including NSURLErrorUnknown, gets the generic sentence.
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
        case NSURLErrorServerCertificateHasBadDate:
            return "The certificate for this server has expired.";
        case NSURLErrorServerCertificateUntrusted:
            return "The certificate for this server is invalid: it may belong to a server "
                   "pretending to be this one.";
        case NSURLErrorServerCertificateHasUnknownRoot:
            return "The certificate for this server was issued by an authority that is not "
                   "trusted.";
        case NSURLErrorServerCertificateNotYetValid:
            return "The certificate for this server is not yet valid.";
        case NSURLErrorBadServerResponse:
            return "The server's answer could not be used.";
        case NSURLErrorDataLengthExceedsMaximum:
            return "The answer is too large to be held in memory.";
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
                                        const std::string& detail,
                                        std::optional<std::string> description) {
    NSError::UserInfo info;
    // A description the caller passes replaces the code's sentence.
    info.localizedDescription = description ? std::move(*description) : sentence(code);
    // The failing URL is always recorded, even when it is empty; the debug detail only when it is
    // non-empty.
    info.values["NSErrorFailingURLStringKey"] = url;
    if (!detail.empty()) {
        info.values["NSDebugDescription"] = detail;
    }
    return std::make_shared<const NSError>(NSURLErrorDomain, code, std::move(info));
}
