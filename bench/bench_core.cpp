// Micro-benchmarks of the hot paths of every pass: symbol lookup in a large
// table and the evaluation of typical operands.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "context.h"
#include "statements/keywords.h"

namespace tessik {
namespace {

constexpr int kSymbolCount = 100000;  // default table size; lookups also run at 1,000

std::string label_name(const char* prefix, int i) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%05d", prefix, i);
  return name;
}

// A context holding the keywords and `count` labels LBL00000...
std::unique_ptr<Context> big_table(int count = kSymbolCount) {
  auto ctx = std::make_unique<Context>();
  for (uint16_t i = 0; i < MNEMONIC_COUNT; ++i) enter_symbol(*ctx, kMnemonicNames[i], KIND_OPCODE, i);
  for (uint16_t i = 0; i < DIRECTIVE_COUNT; ++i) enter_symbol(*ctx, kDirectiveNames[i], KIND_DIRECTIVE, i);
  for (int i = 0; i < count; ++i) enter_symbol(*ctx, label_name("LBL", i), KIND_LABEL, uint16_t(i));
  ctx->pass.location_counter = 0x2000;
  return ctx;
}

std::vector<std::string> names(const char* prefix, int count = kSymbolCount) {
  std::vector<std::string> out;
  // A stride through the table, so successive lookups touch unrelated entries.
  for (int i = 0; i < count; ++i) out.push_back(label_name(prefix, int((int64_t(i) * 7919) % count)));
  return out;
}

// Looks the keys up in turn, one per iteration.
void look_up_all(benchmark::State& state, Context& ctx, const std::vector<std::string>& keys) {
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(find_symbol(ctx, keys[i]));
    if (++i == keys.size()) i = 0;
  }
}

void BM_FindSymbolHit(benchmark::State& state) {
  int count = int(state.range(0));
  look_up_all(state, *big_table(count), names("LBL", count));
}
BENCHMARK(BM_FindSymbolHit)->Arg(1000)->Arg(kSymbolCount);

void BM_FindSymbolMiss(benchmark::State& state) {
  int count = int(state.range(0));
  look_up_all(state, *big_table(count), names("MIS", count));
}
BENCHMARK(BM_FindSymbolMiss)->Arg(1000)->Arg(kSymbolCount);

// Inside an expansion a global name costs the qualified miss first.
void BM_FindSymbolInExpansion(benchmark::State& state) {
  auto ctx = big_table();
  MacroDef def;
  def.name = "COPY";
  auto call = std::make_unique<MacroCall>();
  call->def = &def;
  call->call_number = 12;
  ctx->macros.stack.push_back(std::move(call));
  look_up_all(state, *ctx, names("LBL"));
}
BENCHMARK(BM_FindSymbolInExpansion);

void BM_GetExpression(benchmark::State& state) {
  auto ctx = big_table();
  const char* const operands[] = {
      "$D40E", "LBL04711", "LBL00042+1", "<LBL12345", ">LBL12345", "*+3", "'A",
      "[LBL00002-LBL00001]/2", "~10100101", "LBL00007&$FF", "255", "(LBL99999+$100)*2",
  };
  constexpr size_t kCount = sizeof operands / sizeof operands[0];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(get_expression(*ctx, operands[i], true));
    if (++i == kCount) i = 0;
  }
}
BENCHMARK(BM_GetExpression);

void BM_GetExpressionForwardGuess(benchmark::State& state) {
  auto ctx = big_table();
  for (auto _ : state) benchmark::DoNotOptimize(get_expression(*ctx, "LATER+1", false));
}
BENCHMARK(BM_GetExpressionForwardGuess);

void BM_FillTable(benchmark::State& state) {
  auto keys = names("LBL");
  for (auto _ : state) {
    Context ctx;
    for (int i = 0; i < kSymbolCount; ++i) enter_symbol(ctx, keys[size_t(i)], KIND_LABEL, uint16_t(i));
    benchmark::DoNotOptimize(ctx.symbols.by_name.size());
  }
  state.SetItemsProcessed(state.iterations() * kSymbolCount);
}
BENCHMARK(BM_FillTable)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessik
