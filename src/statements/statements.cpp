#include "context.h"
namespace tessik {
// Placeholder until the statement processor lands: every word is read and dropped.
int assemble_statement(Context&, char*) { return 1; }
int process_statement(Context&, Symbol*) { return 1; }
void skip_conditional(Context&) {}
void include_binary(Context&, const char*) {}
int assemble_instruction(Context&, const Symbol*) { return 1; }
void remove_blanks(char*) {}
uint8_t get_immediate_byte(Context&, const char*) { return 0; }
}  // namespace tessik
