// Decoding of a collection's chapters answer: the framework's decoder beside nlohmann-json
// (with diagnostics, as a C++ developer would first reach for it), decoding into the same
// records with the same rules.
//
// Two tables:
// - steady decodes of answers of three sizes, after one decode of the same answer: MB/s of
//   both and their ratio, and beside them simdjson's steady DOM parse of the same bytes (the
//   limit: it builds no records; the goal is at least half its rate on the largest answer);
// - the single first decode of the 100,000-chapter answer, as the application meets it: each
//   run in a fresh process, so that every buffer is new. Beside ours, simdjson's own DOM parse
//   of the same bytes (the limit) and nlohmann-json; with each, the process's peak memory
//   during the decode, beyond the answer it already holds. Ours reads a text in place when
//   the reader may read past its end (room to spare after it, or its last page goes on past
//   the reader's padding), and otherwise copies it: each way has a row.

#include <benchmark/benchmark.h>
#include <simdjson.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "Tavrik/Models/ContentDecoding.h"
#include "support/ThroughputCollector.h"

namespace {

constexpr std::int64_t sizes[] = {10, 1'000, 100'000};

template <class... Parts>
void append(std::string& out, const Parts&... parts) {
    (out.append(parts), ...);
}

// An answer of the service's shape, with the keys that no step reads beside the ones it does.
std::string chaptersAnswer(std::int64_t count) {
    const std::string total = std::to_string(count);
    std::string json;
    append(json, R"({"total":)", total, R"(,"page":1,"per_page":)", total,
           R"(,"_embedded":{"items":[)");
    for (std::int64_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        if (i > 0) {
            json += ',';
        }
        append(json, R"({"id":)", std::to_string(4'000'000 + i), R"(,"name":"Chapter )", n,
               R"(: guard passes and sweeps","short_description":"Drill )", n,
               R"( of the course","description":"A longer description of chapter )", n,
               R"( with \"quotes\", caf\u00e9 and a line\nbreak, as the service writes it.",)",
               R"("type":"video","created_at":"2021-03-04T05:06:07+00:00",)",
               R"("updated_at":"2021-03-05T05:06:07+00:00","status":"ready","privacy":"unlisted",)",
               R"("thumbnail":{"small":"https://img.example.invalid/)", n,
               R"(/s.jpg","medium":"https://img.example.invalid/)", n,
               R"(/m.jpg","large":"https://img.example.invalid/)", n,
               R"(/l.jpg"},"duration":{"seconds":)", std::to_string(60 + i % 3600),
               R"(,"formatted":"12:34"},"tags":["guard","drill"],)",
               R"("_links":{"self":{"href":"https://api.example.invalid/videos/)", n, R"("}}})");
    }
    json += R"(]},"_links":{"self":{"href":"https://api.example.invalid/items"}}})";
    return json;
}

// --- the baseline: the same rules over nlohmann-json

using nlohmann::json;

std::optional<std::string> textIfPresent(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        throw std::runtime_error(std::string("type mismatch at ") + key);
    }
    return it->get<std::string>();
}

std::optional<std::int64_t> integerIfPresent(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    if (it->is_number_integer()) {
        if (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t{INT64_MAX}) {
            throw std::runtime_error(std::string("number does not fit at ") + key);
        }
        return it->get<std::int64_t>();
    }
    if (it->is_number_float()) {
        const double number = it->get<double>();
        if (std::trunc(number) != number || std::abs(number) >= 9223372036854775808.0) {
            throw std::runtime_error(std::string("number does not fit at ") + key);
        }
        return static_cast<std::int64_t>(number);
    }
    throw std::runtime_error(std::string("type mismatch at ") + key);
}

const json& requiredObject(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) {
        throw std::runtime_error(std::string("key not found: ") + key);
    }
    if (!it->is_object()) {
        throw std::runtime_error(std::string("not an object: ") + key);
    }
    return *it;
}

Chapter baselineChapter(const json& value) {
    if (!value.is_object()) {
        throw std::runtime_error("chapter is not an object");
    }
    Chapter chapter;
    chapter.id = integerIfPresent(value, "id");
    chapter.name = textIfPresent(value, "name");
    chapter.shortDescription = textIfPresent(value, "short_description");
    chapter.descriptionValue = textIfPresent(value, "description");
    chapter.type = textIfPresent(value, "type");
    chapter.thumbnail = textIfPresent(requiredObject(value, "thumbnail"), "medium");
    chapter.createdAt = textIfPresent(value, "created_at");
    chapter.duration = integerIfPresent(requiredObject(value, "duration"), "seconds");
    return chapter;
}

std::variant<std::vector<Chapter>, std::string> baselineChapters(const std::string& body) {
    try {
        const json document = json::parse(body);
        if (!document.is_object()) {
            throw std::runtime_error("top level is not an object");
        }
        const json& embedded = requiredObject(document, "_embedded");
        std::vector<Chapter> chapters;
        const auto items = embedded.find("items");
        if (items != embedded.end() && !items->is_null()) {
            if (!items->is_array()) {
                throw std::runtime_error("items is not an array");
            }
            chapters.reserve(items->size());
            for (const json& item : *items) {
                chapters.push_back(baselineChapter(item));
            }
        }
        return chapters;
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

// --- the framework's decoder

std::variant<std::vector<Chapter>, std::string> ourChapters(const std::string& body) {
    auto result = decodeChapterBase(body);
    if (!result) {
        return result.error()->localizedDescription();
    }
    return takeChapters(std::move(result).value()).value_or(std::vector<Chapter>{});
}

template <class Decode>
void decodeChapters(benchmark::State& state, Decode decode) {
    const std::string body = chaptersAnswer(state.range(0));
    benchmark::DoNotOptimize(decode(body));  // the first decode has a table of its own
    for (auto _ : state) {
        auto chapters = decode(body);
        if (chapters.index() != 0) {
            state.SkipWithError(std::get<1>(chapters).c_str());
            break;
        }
        benchmark::DoNotOptimize(chapters);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(body.size()));
    state.counters["answer_bytes"] = static_cast<double>(body.size());
}

void Ours(benchmark::State& state) {
    decodeChapters(state, ourChapters);
}
void Baseline(benchmark::State& state) {
    decodeChapters(state, baselineChapters);
}
// The limit: simdjson's DOM parse with its parser and padded text kept between parses.
void Simdjson(benchmark::State& state) {
    const simdjson::padded_string body(chaptersAnswer(state.range(0)));
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(body).get(root) != simdjson::SUCCESS) {
        state.SkipWithError("simdjson refused the answer");
        return;
    }
    for (auto _ : state) {
        const bool parsed = parser.parse(body).get(root) == simdjson::SUCCESS;
        benchmark::DoNotOptimize(root);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(body.size()));
}

// --- the first decode, in a fresh process

constexpr std::int64_t firstDecodeChapters = 100'000;

struct Contender {
    const char* name;
    const char* label;
};
constexpr Contender contenders[] = {
    {"simdjson", "simdjson DOM parse (limit)"},
    {"ours-copied", "ours, a view, copied"},
    {"ours-view", "ours, a view, in place"},
    {"ours-in-place", "ours, padded, in place"},
    {"nlohmann", "nlohmann-json"},
};

// The text again, ending where its page ends: the reader may not read past it, so ours copies
// it. Kept for the life of the process.
std::string_view atPageEnd(const std::string& body) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t length = (body.size() + page - 1) / page * page;
    void* region =
        mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) {
        return {};
    }
    char* start = static_cast<char*>(region) + (length - body.size());
    // The text ends at the page's end on purpose: no terminator, nothing after it.
    std::memcpy(start, body.data(), body.size());  // NOLINT(bugprone-not-null-terminated-result)
    return {start, body.size()};
}

// One decode, done in the child process.
bool decodeOnce(const std::string& contender, std::string_view body) {
    if (contender == "simdjson") {
        simdjson::dom::parser parser;
        simdjson::dom::element root;
        const bool ok = parser.parse(body.data(), body.size()).get(root) == simdjson::SUCCESS;
        benchmark::DoNotOptimize(root);
        return ok;
    }
    if (contender == "ours-view" || contender == "ours-copied") {
        auto result = decodeChapterBase(std::string_view(body));
        benchmark::DoNotOptimize(result);
        return result.ok();
    }
    auto result = baselineChapters(std::string(body));
    benchmark::DoNotOptimize(result);
    return result.index() == 0;
}

long statusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field)) {
            return std::stol(line.substr(std::strlen(field))) * 1024;
        }
    }
    return 0;
}

// In the child: builds the answer (with room for padding, as a body can be handed over),
// then decodes it once. Prints seconds, peak bytes beyond what was resident before, and the
// answer's size.
int firstDecodeChild(const std::string& contender) {
    std::string body = chaptersAnswer(firstDecodeChapters);
    body.reserve(body.size() + json_detail::readPadding);
    std::string_view text = body;
    if (contender == "ours-copied") {
        text = atPageEnd(body);
        std::string().swap(body);
    }
    const long before = statusBytes("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts from here
    const auto start = std::chrono::steady_clock::now();
    bool ok = false;
    if (contender == "ours-in-place") {
        auto result = decodeAnswer<ChapterBase>(body);
        benchmark::DoNotOptimize(result);
        ok = result.ok();
    } else {
        ok = decodeOnce(contender, text);
    }
    const auto end = std::chrono::steady_clock::now();
    const long peak = statusBytes("VmHWM:") - before;
    if (!ok) {
        return 1;
    }
    std::printf("%.9f %ld %zu\n", std::chrono::duration<double>(end - start).count(), peak,
                text.size());
    return 0;
}

struct FirstDecode {
    double seconds = 0;
    double peakBytes = 0;
    double answerBytes = 0;
};
std::map<std::string, std::vector<FirstDecode>> firstDecodes;  // by contender

std::optional<FirstDecode> spawnFirstDecode(const char* contender) {
    int pipe[2];
    if (::pipe(pipe) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
    posix_spawn_file_actions_addclose(&actions, pipe[1]);
    std::string self = "/proc/self/exe";
    std::string flag = "--first-decode";
    std::string name = contender;
    char* argv[] = {self.data(), flag.data(), name.data(), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe[1]);
    std::string output;
    char buffer[256];
    ssize_t length = 0;
    while ((length = read(pipe[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<std::size_t>(length));
    }
    close(pipe[0]);
    int status = 0;
    if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    FirstDecode run;
    if (std::sscanf(output.c_str(), "%lf %lf %lf", &run.seconds, &run.peakBytes,
                    &run.answerBytes) != 3) {
        return std::nullopt;
    }
    return run;
}

void FirstDecodeOf(benchmark::State& state, const char* contender) {
    FirstDecode run;
    for (auto _ : state) {
        const auto result = spawnFirstDecode(contender);
        if (!result) {
            state.SkipWithError("the decoding process failed");
            break;
        }
        run = *result;
        state.SetIterationTime(run.seconds);
        firstDecodes[contender].push_back(run);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(run.answerBytes));
    state.counters["peak_MB"] = run.peakBytes / 1e6;
}

FirstDecode median(std::vector<FirstDecode> runs) {
    std::sort(runs.begin(), runs.end(),
              [](const auto& a, const auto& b) { return a.seconds < b.seconds; });
    return runs[runs.size() / 2];
}

void printFirstDecodes() {
    const auto limit = firstDecodes.find("simdjson");
    const auto baseline = firstDecodes.find("nlohmann");
    if (limit == firstDecodes.end() || baseline == firstDecodes.end()) {
        return;
    }
    const FirstDecode simdjson = median(limit->second);
    const FirstDecode nlohmann = median(baseline->second);
    std::printf(
        "\nFirst decode of the %lld-chapter answer (%.1f MB), each in a fresh process, "
        "median of %zu\n",
        static_cast<long long>(firstDecodeChapters), simdjson.answerBytes / 1e6,
        limit->second.size());
    std::printf("%-28s %10s %12s %14s %14s %10s %12s\n", "", "MB/s", "of limit", "x nlohmann",
                "slowest run", "peak MB", "peak/answer");
    for (const Contender& contender : contenders) {
        const auto runs = firstDecodes.find(contender.name);
        if (runs == firstDecodes.end()) {
            continue;
        }
        const FirstDecode run = median(runs->second);
        // Each run beside nlohmann's median: the goal is to hold in every run.
        double slowest = run.seconds;
        for (const FirstDecode& each : runs->second) {
            slowest = std::max(slowest, each.seconds);
        }
        std::printf("%-28s %10.1f %11.0f%% %13.1fx %13.1fx %10.1f %11.2fx\n", contender.label,
                    run.answerBytes / run.seconds / 1e6, 100 * simdjson.seconds / run.seconds,
                    nlohmann.seconds / run.seconds, nlohmann.seconds / slowest, run.peakBytes / 1e6,
                    run.peakBytes / run.answerBytes);
    }
    std::printf("goals: ours at least 10x nlohmann in every run, peak at most 2x the answer\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--first-decode") {
        return firstDecodeChild(argv[2]);
    }
    // The two decoders must agree before their speed means anything.
    const std::string sample = chaptersAnswer(50);
    if (ourChapters(sample) != baselineChapters(sample)) {
        std::fprintf(stderr, "the decoders disagree on the sample answer\n");
        return 1;
    }
    for (const Contender& contender : contenders) {
        benchmark::RegisterBenchmark((std::string("FirstDecode/") + contender.name).c_str(),
                                     FirstDecodeOf, contender.name)
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond);
    }
    for (const std::int64_t size : sizes) {
        // Wall time: ours decodes a large answer on several threads.
        benchmark::RegisterBenchmark("Ours", Ours)
            ->Arg(size)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("Baseline", Baseline)
            ->Arg(size)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("Simdjson", Simdjson)
            ->Arg(size)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    // The first decodes take turns, so that a change in the machine's load meets them all.
    std::vector<char*> arguments(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave.data());
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    ThroughputCollector collector(1e6);  // MB/s
    benchmark::RunSpecifiedBenchmarks(&collector);

    std::printf("\nSteady decodes\n%-10s %12s %15s %8s %15s %12s\n", "chapters", "ours MB/s",
                "nlohmann MB/s", "ratio", "simdjson MB/s", "of simdjson");
    for (const std::int64_t size : sizes) {
        const std::string suffix = "/" + std::to_string(size);
        const auto ours = collector.throughput.find("Ours" + suffix);
        const auto base = collector.throughput.find("Baseline" + suffix);
        const auto limit = collector.throughput.find("Simdjson" + suffix);
        if (ours == collector.throughput.end() || base == collector.throughput.end() ||
            limit == collector.throughput.end()) {
            continue;
        }
        std::printf("%-10lld %12.1f %15.1f %7.1fx %15.1f %11.0f%%%s\n",
                    static_cast<long long>(size), ours->second, base->second,
                    ours->second / base->second, limit->second, 100 * ours->second / limit->second,
                    size == sizes[std::size(sizes) - 1] ? " (goal: at least 50%)" : "");
    }
    printFirstDecodes();
    benchmark::Shutdown();
    return 0;
}
