#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

// A course folder served over HTTP on loopback in the video platform's answer formats:
//   GET collections/<collection>/items        the chapters (Basic authorisation)
//   GET videos/<id>/files?format=mp4          a chapter's renditions (Basic authorisation)
//   GET files/<path>                          media and thumbnails, with range requests
// Requests carry no body: one that announces a body is refused (413) without reading it, and
// its connection closed.
// The folder holds course.json:
//   {"collection": "1000", "chapters": [{"id": 1, "name": "...", "short_description": "...",
//     "description": "...", "type": "video", "created_at": "...", "duration": 6,
//     "thumbnail": "thumbs/1.jpg",
//     "files": [{"quality": "360p", "file": "media/1-360p.mp4"}, ...]}, ...]}
// and the files it names. Paths that lead outside the folder are refused.
class CourseService {
  public:
    struct Options {
        std::filesystem::path course;
        std::string key;  // the API key; the authorisation is "Basic " + base64(key + ":")
        std::string host = "127.0.0.1";
        std::uint16_t port = 0;  // 0: any free port
        // One line per request; the key and the Authorization header never appear in it.
        std::function<void(const std::string&)> log;
        // Connections answered at once; more wait for a worker.
        std::size_t workers = 64;
        // Seconds a connection has to send a request's head (the line and the headers) from
        // when it may send one, time spent idle between requests included: clients that stay
        // idle, or send their request slowly, hold a worker no longer than this.
        double requestHeadSeconds = 10;
        // Seconds a client may take to take in a piece of the answer.
        double writeSeconds = 10;
    };

    // Reads the course; throws std::runtime_error with the reason when it can't.
    explicit CourseService(Options options);
    ~CourseService();
    CourseService(const CourseService&) = delete;
    CourseService& operator=(const CourseService&) = delete;

    // Binds the port; throws std::runtime_error when it can't. Returns the port.
    std::uint16_t bind();
    // Serves until stop() (from any thread or a signal-safe flag poller).
    void listen();
    void stop();

    std::string baseURL() const;  // "http://127.0.0.1:<port>/"

  private:
    struct State;
    std::unique_ptr<State> state_;
};
