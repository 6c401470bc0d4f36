// Decoding of a collection's chapters answer: the framework's decoder beside nlohmann-json
// (with diagnostics, as a C++ developer would first reach for it), decoding into the same
// records with the same rules. Prints MB/s of both and their ratio.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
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
    if (auto* error = std::get_if<NSError>(&result)) {
        return error->localizedDescription();
    }
    return takeChapters(std::get<ChapterBase>(std::move(result))).value_or(std::vector<Chapter>{});
}

template <class Decode>
void decodeChapters(benchmark::State& state, Decode decode) {
    const std::string body = chaptersAnswer(state.range(0));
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

}  // namespace

int main(int argc, char** argv) {
    // The two decoders must agree before their speed means anything.
    const std::string sample = chaptersAnswer(50);
    if (ourChapters(sample) != baselineChapters(sample)) {
        std::fprintf(stderr, "the decoders disagree on the sample answer\n");
        return 1;
    }
    for (const std::int64_t size : sizes) {
        benchmark::RegisterBenchmark("Ours", Ours)->Arg(size)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("Baseline", Baseline)
            ->Arg(size)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    ThroughputCollector collector(1e6);  // MB/s
    benchmark::RunSpecifiedBenchmarks(&collector);

    std::printf("\n%-10s %14s %18s %8s\n", "chapters", "ours MB/s", "nlohmann MB/s", "ratio");
    for (const std::int64_t size : sizes) {
        const std::string suffix = "/" + std::to_string(size);
        const auto ours = collector.throughput.find("Ours" + suffix);
        const auto base = collector.throughput.find("Baseline" + suffix);
        if (ours == collector.throughput.end() || base == collector.throughput.end()) {
            continue;
        }
        std::printf("%-10lld %14.1f %18.1f %7.1fx\n", static_cast<long long>(size), ours->second,
                    base->second, ours->second / base->second);
    }
    benchmark::Shutdown();
    return 0;
}
