#include "CourseService.h"

#include <httplib.h>
#include <openssl/crypto.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "Foundation/Base64.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct Rendition {
    std::string quality;
    std::string file;  // relative to the course folder
};

struct Chapter {
    json fields;  // id, name, short_description, description, type, created_at
    std::int64_t id = 0;
    std::int64_t duration = 0;
    std::string thumbnail;
    std::vector<Rendition> files;
};

std::string contentType(const fs::path& file) {
    static const std::map<std::string, std::string> types = {{".mp4", "video/mp4"},
                                                             {".jpg", "image/jpeg"},
                                                             {".jpeg", "image/jpeg"},
                                                             {".png", "image/png"},
                                                             {".json", "application/json"}};
    const auto found = types.find(file.extension().string());
    return found == types.end() ? "application/octet-stream" : found->second;
}

}  // namespace

struct CourseService::State {
    Options options;
    fs::path root;
    std::string collection;
    std::vector<Chapter> chapters;
    std::string expectedAuthorization;
    httplib::Server server;
    std::uint16_t port = 0;

    std::string base() const { return "http://" + options.host + ":" + std::to_string(port) + "/"; }

    // The file under the course folder, or none when the path leads outside it or names nothing.
    std::optional<fs::path> resolve(const std::string& relative) const {
        std::error_code error;
        const fs::path candidate = fs::weakly_canonical(root / relative, error);
        if (error) {
            return std::nullopt;
        }
        const auto [rootEnd, unused] =
            std::mismatch(root.begin(), root.end(), candidate.begin(), candidate.end());
        if (rootEnd != root.end() || !fs::is_regular_file(candidate, error)) {
            return std::nullopt;
        }
        return candidate;
    }

    bool authorised(const httplib::Request& request) const {
        const std::string given = request.get_header_value("Authorization");
        return given.size() == expectedAuthorization.size() &&
               CRYPTO_memcmp(given.data(), expectedAuthorization.data(), given.size()) == 0;
    }

    json itemsAnswer() const {
        json items = json::array();
        for (const auto& chapter : chapters) {
            json item = chapter.fields;
            item["id"] = chapter.id;
            item["thumbnail"] = json::object();
            if (!chapter.thumbnail.empty()) {
                item["thumbnail"]["medium"] = base() + "files/" + chapter.thumbnail;
            }
            item["duration"] = {{"seconds", chapter.duration}};
            items.push_back(std::move(item));
        }
        return {{"_embedded", {{"items", std::move(items)}}}, {"total", chapters.size()}};
    }

    std::optional<json> filesAnswer(std::int64_t id) const {
        for (const auto& chapter : chapters) {
            if (chapter.id == id) {
                json files = json::array();
                for (const auto& rendition : chapter.files) {
                    files.push_back(
                        {{"quality", rendition.quality},
                         {"_links", {{"source", {{"href", base() + "files/" + rendition.file}}}}}});
                }
                return files;
            }
        }
        return std::nullopt;
    }

    void load() {
        std::error_code error;
        root = fs::canonical(options.course, error);
        if (error) {
            throw std::runtime_error("no course folder at " + options.course.string());
        }
        std::ifstream in(root / "course.json");
        if (!in) {
            throw std::runtime_error("no course.json in " + root.string());
        }
        const json course = json::parse(in, nullptr, false);
        if (course.is_discarded() || !course.is_object() || !course.contains("chapters") ||
            !course["chapters"].is_array()) {
            throw std::runtime_error("course.json is not a course: it needs a list of chapters");
        }
        collection = course.value("collection", std::string("0"));
        for (const auto& entry : course["chapters"]) {
            Chapter chapter;
            chapter.id = entry.at("id").get<std::int64_t>();
            chapter.duration = entry.value("duration", std::int64_t{0});
            chapter.thumbnail = entry.value("thumbnail", std::string());
            for (const char* key :
                 {"name", "short_description", "description", "type", "created_at"}) {
                if (entry.contains(key)) {
                    chapter.fields[key] = entry[key];
                }
            }
            for (const auto& file : entry.value("files", json::array())) {
                chapter.files.push_back(
                    {file.at("quality").get<std::string>(), file.at("file").get<std::string>()});
            }
            chapters.push_back(std::move(chapter));
        }
    }

    void routes() {
        const auto api = [this](auto handler) {
            return [this, handler](const httplib::Request& request, httplib::Response& response) {
                if (!authorised(request)) {
                    response.status = 401;
                    response.set_header("WWW-Authenticate", "Basic realm=\"content\"");
                    response.set_content(R"({"error":"unauthorized"})", "application/json");
                    return;
                }
                handler(request, response);
            };
        };
        server.Get(R"(/collections/([^/]+)/items)",
                   api([this](const httplib::Request& request, httplib::Response& response) {
                       if (request.matches[1] != collection) {
                           response.status = 404;
                           return;
                       }
                       response.set_content(itemsAnswer().dump(), "application/json");
                   }));
        server.Get(R"(/videos/(-?[0-9]{1,18})/files)",
                   api([this](const httplib::Request& request, httplib::Response& response) {
                       const auto files = filesAnswer(std::stoll(request.matches[1].str()));
                       if (!files) {
                           response.status = 404;
                           return;
                       }
                       response.set_content(files->dump(), "application/json");
                   }));
        // Media and thumbnails, like a content network's links: no authorisation, ranges served.
        server.Get(
            R"(/files/(.+))", [this](const httplib::Request& request, httplib::Response& response) {
                const auto file = resolve(request.matches[1].str());
                if (!file) {
                    response.status = 404;
                    return;
                }
                const auto size = static_cast<std::size_t>(fs::file_size(*file));
                auto stream = std::make_shared<std::ifstream>(*file, std::ios::binary);
                response.set_content_provider(
                    size, contentType(*file),
                    [stream](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                        std::vector<char> block(std::min<std::size_t>(length, 256 * 1024));
                        stream->seekg(static_cast<std::streamoff>(offset));
                        stream->read(block.data(), static_cast<std::streamsize>(block.size()));
                        const auto read = static_cast<std::size_t>(stream->gcount());
                        if (read == 0) {
                            return false;
                        }
                        sink.write(block.data(), read);
                        return true;
                    });
            });
        server.set_logger(
            [this](const httplib::Request& request, const httplib::Response& response) {
                if (options.log) {
                    options.log(request.method + " " + request.path + " " +
                                std::to_string(response.status));
                }
            });
    }
};

CourseService::CourseService(Options options) : state_(std::make_unique<State>()) {
    if (options.key.empty()) {
        throw std::runtime_error("no API key given");
    }
    state_->options = std::move(options);
    state_->expectedAuthorization = "Basic " + base64EncodedString(state_->options.key + ":");
    state_->load();
    state_->routes();
}

CourseService::~CourseService() {
    stop();
}

std::uint16_t CourseService::bind() {
    const auto& options = state_->options;
    const int port =
        options.port == 0
            ? state_->server.bind_to_any_port(options.host)
            : (state_->server.bind_to_port(options.host, options.port) ? options.port : -1);
    if (port <= 0) {
        throw std::runtime_error("cannot listen on " + options.host + ":" +
                                 std::to_string(options.port));
    }
    state_->port = static_cast<std::uint16_t>(port);
    return state_->port;
}

void CourseService::listen() {
    state_->server.listen_after_bind();
}

void CourseService::stop() {
    state_->server.stop();
}

std::string CourseService::baseURL() const {
    return state_->base();
}
