// The statement processor: every statement starts here.
#pragma once

#include <string>

namespace tessik {

struct Context;
struct Symbol;

// What the statements keep between statements.
struct StmtState {
  std::string scratch_name;  // names read out of an operand
};

// One statement, from its first word (upper-cased here, in place): a word
// that names no usable symbol is a label to define; a mnemonic, directive,
// macro or known label or equate goes to its handler.
int assemble_statement(Context& ctx, char* word);
// A statement whose first word names `sym`.
int process_statement(Context& ctx, Symbol* sym);

}  // namespace tessik
