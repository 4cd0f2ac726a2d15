// The instruction encoder.
#pragma once

namespace tessik {

struct Context;
struct Symbol;

// The whole statement of a mnemonic: reads the operand, chooses the form
// and hands the instruction to the emitter.
int assemble_instruction(Context& ctx, const Symbol* opcode);

}  // namespace tessik
