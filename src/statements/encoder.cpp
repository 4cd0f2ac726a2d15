// The instruction encoder: reads the operand, chooses the form, and hands
// the instruction to the emitter, which sizes it or stores it (see
// output/emitters.cpp for how the passes are kept in agreement).
#include <cstdio>
#include <cstring>

#include "context.h"
#include "statements/encoder.h"
#include "statements/evaluate.h"
#include "statements/forms.h"
#include "statements/opcodes.h"

namespace tessik {

namespace {

static_assert(OPCODE_NONE == kNoOpcode, "the emitter knows the table's empty entry");

size_t encode(Context& ctx, uint8_t* bytes, uint16_t entry, uint16_t operand, int operand_bytes) {
  return encode_instruction(ctx, bytes, entry, operand, operand_bytes);
}

uint8_t get_immediate_byte(Context& ctx, const char* text) {
  uint16_t value = evaluate(ctx, text, Strictness::Strict).value;
  if (value > 0xFF) warn(ctx, "Immediate overflow");
  return uint8_t(value & 0xFF);
}

// The forms whose size no operand value changes.
constexpr InstructionForm kOneByte{1}, kTwoBytes{2}, kThreeBytes{3};

constexpr const InstructionForm& fixed_form(uint8_t size) {
  return size == 1 ? kOneByte : size == 2 ? kTwoBytes : kThreeBytes;
}

// Cuts the index off the operand, whose first comma stands at `at` (npos
// for none).
Index take_index(Context& ctx, char* operand, size_t at) {
  // A comma first, or right after a quote, is the character constant ',.
  if (at == std::string_view::npos || at == 0 || operand[at - 1] == '\'') return Index::None;
  char* comma = operand + at;
  char letter = to_upper(comma[1]);
  if (letter != 'X' && letter != 'Y') fatal_error(ctx, "Illegal index");
  *comma = 0;
  if (letter == 'X' && operand[0] == '(') {
    comma[0] = ')';  // (expr,X) becomes (expr)
    comma[1] = 0;
  }
  return letter == 'X' ? Index::X : Index::Y;
}

void encode_single(Context& ctx, uint16_t entry) {
  ctx.emitters.instruction(ctx, kOneByte, KnownEncoding{entry});
}

// The operand is evaluated only when the bytes are stored.
void encode_immediate(Context& ctx, int m, const char* operand) {
  auto produce = [&](uint8_t* bytes) {
    uint8_t byte = get_immediate_byte(ctx, operand + 1);
    return encode(ctx, bytes, opcode_table[m][MODE_IMMEDIATE], byte, 1);
  };
  ctx.emitters.instruction(ctx, kTwoBytes, InstructionProducer(produce));
}

void encode_indirect(Context& ctx, int m, const char* operand, Index index) {
  if (m == MNEMONIC_JMP && index != Index::None) fatal_error(ctx, "Illegal indirect JMP");
  if (m != MNEMONIC_JMP && index == Index::None) fatal_error(ctx, "Illegal indirect reference");
  InstructionChoice choice = choose_form(m, OperandShape::Indirect, index, 0);
  auto produce = [&](uint8_t* bytes) {
    uint16_t value = evaluate(ctx, operand, Strictness::Strict).value;
    if (choice.size == 2 && value > 0xFF) fatal_error(ctx, "Illegal zero page reference.");
    return encode(ctx, bytes, opcode_table[m][choice.mode], value, choice.size - 1);
  };
  ctx.emitters.instruction(ctx, fixed_form(choice.size), InstructionProducer(produce));
}

// A target value up to 255 is the displacement itself.
size_t encode_branch(Context& ctx, uint8_t* bytes, int m, uint16_t value, Index index) {
  if (index != Index::None) fatal_error(ctx, "Illegal operand for relative branch");
  int displacement = value;
  if (value > 0xFF) {
    displacement = int16_t(uint16_t(value - (ctx.pass.location_counter + 2)));
    if (displacement < -128 || displacement > 127)
      fatal_errorf(ctx, "Branch overflow! Target %d bytes away.", displacement);
  }
  return encode(ctx, bytes, opcode_table[m][MODE_RELATIVE], uint16_t(displacement), 1);
}

// The operand's value decides the size, so it is evaluated in every pass:
// a sizing pass takes an undefined name as a forward reference.
void encode_direct(Context& ctx, int m, const char* operand, Index index) {
  Evaluation e = evaluate(ctx, operand, operand_strictness(ctx.pass));
  InstructionChoice choice = choose_form(m, OperandShape::Direct, index, e.value);
  InstructionForm form{choice.size, e.guessed, true, e.may_vary};
  if (is_branch(m)) {
    auto produce = [&](uint8_t* bytes) { return encode_branch(ctx, bytes, m, e.value, index); };
    return ctx.emitters.instruction(ctx, form, InstructionProducer(produce));
  }
  DirectEncoding encoding{opcode_table[m][choice.mode], opcode_table[m][widened(choice.mode)], e.value};
  ctx.emitters.instruction(ctx, form, encoding);
}

bool is_accumulator_operand(const char* text) {
  return text[0] == 0 || ((text[0] == 'A' || text[0] == 'a') && text[1] == 0);
}

void encode_operand(Context& ctx, int m, char* operand, size_t comma) {
  Index index = take_index(ctx, operand, comma);
  if (operand[0] == '#')
    encode_immediate(ctx, m, operand);  // an index is ignored
  else if (operand[0] == '(')
    encode_indirect(ctx, m, operand, index);
  else
    encode_direct(ctx, m, operand, index);
}

// A mnemonic whose operand may be missing: its implied form, or its
// accumulator form, or (ASL, LSR, ROL, ROR) its memory forms.
void encode_optional_operand(Context& ctx, int m) {
  if (opcode_table[m][MODE_IMPLIED] != OPCODE_NONE) {
    encode_single(ctx, opcode_table[m][MODE_IMPLIED]);  // the rest of the line stays
    return;
  }
  // The whole rest is the operand either way, so it is read once.
  size_t comma;
  char* rest = get_rest_blank_free(ctx, comma);
  if (is_accumulator_operand(rest))
    encode_single(ctx, opcode_table[m][MODE_ACCUMULATOR]);
  else
    encode_operand(ctx, m, rest, comma);
}

}  // namespace

int assemble_instruction(Context& ctx, const Symbol* opcode) {
  PassState& pass = ctx.pass;
  int m = opcode->value;
  if (!pass.origin_set) fatal_error(ctx, "No initial address specified.");
  bool traced = ctx.emitters.tracing(ctx);
  if (traced) trace_address(ctx);
  if (m >= FIRST_UNDOCUMENTED && !pass.opt_ill)
    fatal_error(ctx, "6502 `illegal' opcode used without `.OPT ILL' or -u");
  if (operand_required[m]) {
    size_t comma;
    char* operand = get_rest_blank_free(ctx, comma);
    encode_operand(ctx, m, operand, comma);
  } else {
    encode_optional_operand(ctx, m);
  }
  if (traced && !pass.resize_pending) {
    ctx.trace.pad_to(16);
    std::fprintf(ctx.out, "%s%s\n", ctx.trace.c_str(), current_line(ctx));
  }
  return 1;
}

}  // namespace tessik
