// Throughput of the text tokenizer over a 1 MB token file and of the
// deterministic random generator.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

#include "engine/DPFrame/Random.h"
#include "engine/Data/Tokenizer.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"

namespace {

// A data file of about 1 MB in the shape of the prototype and number files:
// numbers, names, quoted texts and comments on CR LF lines.
std::string MakeTokenText(int64_t& tokens) {
    // The fixed seed gives the same mix of lines at each run of a build, so that timings can be
    // compared.
    std::mt19937 rng(1);
    std::string text;
    tokens = 0;
    // The size is tested before a line is added, so no line is cut and the text may end a few
    // bytes past 1,048,576.
    while (text.size() < (1 << 20)) {
        switch (rng() % 4) {
            case 0: text += std::to_string(rng() % 100000) + " " + std::to_string(rng() % 50) + "\r\n"; tokens += 2; break;
            // Only the name counts here, as the rest of the line is a comment; in the quoted text
            // of the next case the semicolon and the blanks belong to one token, and the $ number
            // is the second.
            case 1: text += "UNITNAME_" + std::to_string(rng() % 1000) + " ; a comment\r\n"; tokens += 1; break;
            case 2: text += "\"A quoted text; with blanks\" $" + std::to_string(rng() % 0xFFFF) + "\r\n"; tokens += 2; break;
            default: text += "# a comment line\r\n\r\n"; break;
        }
    }
    // The read loop stops at this word alone, so it must come last; the loop counts it too, hence
    // the extra token.
    text += "END\r\n";
    ++tokens;
    return text;
}

void BM_TokenizerFile(benchmark::State& state) {
    int64_t tokens = 0;
    std::string text = MakeTokenText(tokens);
    // The process number keeps two benchmark runs at the same time from sharing a file.
    std::string path = (std::filesystem::temp_directory_path() / ("ost_bench_tokens_" + std::to_string(::getpid()))).string();
    {
        // The block ends the writer's life before the first iteration opens the same path for
        // reading.
        TFileStream out(path, fmCreate);
        out.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    }
    for (auto _ : state) {
        // Opened anew at each iteration to read from the start, so the time includes opening the
        // file.
        TFileStream in(path, fmOpenRead | fmShareDenyWrite);
        AnsiString token;
        int64_t n = 0;
        do {
            Data::ReadToken(in, token, 0);
            ++n;
        } while (token != "END");
        if (n != tokens) state.SkipWithError("token count differs");
        benchmark::DoNotOptimize(token);
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * tokens);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    state.counters["tokens/s"] = benchmark::Counter(static_cast<double>(state.iterations() * tokens), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TokenizerFile)->Unit(benchmark::kMillisecond);

void BM_NextRandom(benchmark::State& state) {
    DPFrame::TRandomState s{1, 0};
    for (auto _ : state) benchmark::DoNotOptimize(DPFrame::NextRandom(s));
    state.SetItemsProcessed(state.iterations());
    state.counters["draws/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NextRandom);

}  // namespace
