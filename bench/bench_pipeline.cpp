// Micro-benchmarks of the word scanner, the instruction encoder and the
// whole pipeline (tessik::run_main) on programs written to a temporary
// folder once per benchmark.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "context.h"
#include "driver/driver.h"
#include "input/input.h"

namespace tessik {
namespace {

namespace fs = std::filesystem;

struct Folder {
  fs::path path;
  Folder() {
    char pattern[] = "/tmp/tessik-bench-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    path = pattern;
  }
  ~Folder() { fs::remove_all(path); }
  std::string write(const std::string& name, const std::string& text) const {
    fs::path p = path / name;
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return p.string();
  }
};

// A program of `lines` statements in a typical mix: labels, equates,
// instructions in most addressing modes, data and comments.  It stays below
// 64 KB of object for any size by emitting into a virtual area (.OPT NO OBJ)
// that is set back to $4000 every 4000 lines.
std::string mixed_program(int lines, bool instructions_only) {
  static const char* const kInstructions[] = {
      " LDA #$12", " STA ZP3", " LDX ZP4,Y", " LDA (ZP2),Y", " STA (ZP6,X)", " ADC ABS1,X",
      " SBC ABS2,Y", " JSR ABS0", " ASL A", " INX", " CMP #'A", " ROL ZP1,X", " JMP ($0300)",
      " BIT ABS3", " LDY #~1010", " EOR ZP5+1"};
  std::string s = "ZP1 = $81\nZP2 = $82\nZP3 = $83\nZP4 = $84\nZP5 = $85\nZP6 = $86\n"
                  "ABS0 = $0600\nABS1 = $0700\nABS2 = $0800\nABS3 = $0900\n .OPT NO OBJ\n";
  char buffer[96];
  for (int i = 0; i < lines; ++i) {
    if (i % 4000 == 0) s += "*=$4000\n";
    if (instructions_only) {
      s += kInstructions[i % 16];
      s += '\n';
      continue;
    }
    switch (i % 10) {
      case 0: std::snprintf(buffer, sizeof buffer, "L%d LDA #<L%d\n", i, i); break;
      case 1: std::snprintf(buffer, sizeof buffer, "; comment on line %d\n", i); break;
      case 2: std::snprintf(buffer, sizeof buffer, "E%d = ZP3+%d\n", i, i % 100); break;
      case 3: std::snprintf(buffer, sizeof buffer, " .BYTE 1,2,$%02X,\"AB\"\n", i & 0xFF); break;
      case 4: std::snprintf(buffer, sizeof buffer, " .WORD L%d,$1234\n", i - 4); break;
      case 5: std::snprintf(buffer, sizeof buffer, " BNE L%d\n", i - 5); break;
      default: std::snprintf(buffer, sizeof buffer, "%s ; op\n", kInstructions[i % 16]); break;
    }
    s += buffer;
  }
  return s;
}

// The scanner alone: every statement's first word, then the rest of its line.
void BM_ScanWords(benchmark::State& state) {
  Folder folder;
  const std::string path = folder.write("scan.m65", mixed_program(int(state.range(0)), false));
  std::FILE* null = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    Context ctx;
    ctx.out = ctx.err = null;
    push_input_file(ctx, path);
    size_t words = 0;
    while (char* w = next_word(ctx)) {
      benchmark::DoNotOptimize(w);
      rest_of_line(ctx);
      ++words;
    }
    benchmark::DoNotOptimize(words);
  }
  std::fclose(null);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ScanWords)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A whole run through run_main, output written to the temporary folder.
void run_program(benchmark::State& state, const std::string& text) {
  Folder folder;
  const std::string source = folder.write("prog.m65", text);
  const std::string object = "-o" + (folder.path / "prog.65o").string();
  std::FILE* null = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    std::vector<std::string> args{"tessik", object, source};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int status = run_main(int(args.size()), argv.data(), null, null);
    if (status != 0) state.SkipWithError("the program did not assemble");
  }
  std::fclose(null);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Encoder-bound: every line an instruction (two passes: sizing and emitting).
void BM_EncodeInstructions(benchmark::State& state) {
  run_program(state, mixed_program(int(state.range(0)), true));
}
BENCHMARK(BM_EncodeInstructions)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The whole pipeline on the typical mix, symbol table growing with the size.
void BM_WholePipeline(benchmark::State& state) {
  run_program(state, mixed_program(int(state.range(0)), false));
}
BENCHMARK(BM_WholePipeline)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessik
