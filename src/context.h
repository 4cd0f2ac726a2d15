// The state of one assembler run.  Every subsystem receives it by reference;
// a test can run many assemblies in one process, each with its own Context.
#pragma once

#include <cstdio>
#include <memory>

#include "diag/diag.h"
#include "expr/expr.h"
#include "input/input.h"
#include "macros/macros.h"
#include "output/emitter.h"
#include "output/output.h"
#include "passes/memory.h"
#include "passes/passes.h"
#include "driver/settings.h"
#include "statements/statements.h"
#include "symbols/symbols.h"

namespace tessik {

struct Context {
  Settings settings;
  PassState pass;
  PassMemory passes;  // what outlives a pass
  DiagState diag;
  SourceProvider sources;  // every file the run reads
  InputState input;
  SymbolTable symbols;
  ExprState expr;
  MacroState macros;
  StmtState stmt;
  std::unique_ptr<MemorySnapshot> memory = std::make_unique<MemorySnapshot>();
  TraceLine trace;
  Emitters emitters{pass, passes};  // the current pass's decides what emitting does
  std::FILE* out = stdout;  // trace and symbol listing
  std::FILE* err = stderr;  // banner, progress, diagnostics, writer messages
  const RunCancellation* cancellation = nullptr;  // none on the command line
};

}  // namespace tessik
