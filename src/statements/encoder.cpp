// The instruction encoder: sizes an instruction in the sizing passes and
// emits it in the emitting pass.
//
// Sizing rule: the emitting pass gives every instruction exactly the size
// that the last sizing pass gave it.  When the operand's final value would
// make it smaller (LDA <FWD: a guess sized it absolute, the value fits one
// byte), the absolute form of the same mode is emitted, which is valid code
// of the same size.  When it would make it larger, or no such form exists,
// the instruction's slot gets a size hint and the passes start again; the
// next sizing pass then gives that instruction the hinted size while its
// operand is still a guess.
#include <cstdio>
#include <cstring>

#include "context.h"

namespace tessik {

namespace {

// A slot whose size still changes after this many restarts is refused: the
// program's layout depends on itself in a way no pass order can settle.
constexpr int kMaxSizeHints = 4;

size_t take_slot(Context& ctx) {
  PassMemory& st = ctx.passes;
  st.current_slot = st.next_slot++;
  return st.current_slot;
}

// Sizing pass: advance by `size` and remember it for the emitting pass.
void advance(Context& ctx, int size) {
  PassMemory& st = ctx.passes;
  SizedInstruction sized{ctx.pass.location_counter, uint8_t(size)};
  if (st.current_slot == st.instruction_sizes.size())
    st.instruction_sizes.push_back(sized);  // slots come in order
  else {
    if (st.current_slot > st.instruction_sizes.size()) st.instruction_sizes.resize(st.current_slot + 1);
    st.instruction_sizes[st.current_slot] = sized;
  }
  ctx.pass.location_counter = uint16_t(ctx.pass.location_counter + size);
}

// The size the last sizing pass gave the current instruction; 0 when that
// pass did not reach it, or put it elsewhere: then code that only the
// emitting pass assembles has moved it, and the sizing pass's size (maybe
// of another instruction) says nothing about it.
int sized_size(const Context& ctx) {
  const PassMemory& st = ctx.passes;
  if (st.current_slot >= st.instruction_sizes.size()) return 0;
  const SizedInstruction& sized = st.instruction_sizes[st.current_slot];
  return sized.address == ctx.pass.location_counter ? sized.size : 0;
}

int forced_size(const Context& ctx) {
  const PassMemory& st = ctx.passes;
  return st.current_slot < st.forced_sizes.size() ? st.forced_sizes[st.current_slot] : 0;
}

void request_resize(Context& ctx, int size) {
  PassMemory& st = ctx.passes;
  size_t slot = st.current_slot;
  if (st.forced_sizes.size() <= slot) {
    st.forced_sizes.resize(slot + 1, 0);
    st.resize_attempts.resize(slot + 1, 0);
  }
  if (++st.resize_attempts[slot] > kMaxSizeHints)
    report_error(ctx, "Operand size keeps changing between passes.", SEVERITY_ERROR);
  st.forced_sizes[slot] = uint8_t(size);
  report_error(ctx, "Resizing instruction operand, forcing another pass", SEVERITY_WARNING);
  ++ctx.pass.resize_pending;
}

void emit_operand(Context& ctx, uint16_t value, bool two_bytes) {
  put_byte(ctx, uint8_t(value & 0xFF));
  if (two_bytes) put_byte(ctx, uint8_t(value >> 8));
}

bool is_jump(int m) { return m == MNEMONIC_JMP || m == MNEMONIC_JSR; }

AddressingMode widened(AddressingMode mode) {
  switch (mode) {
    case MODE_ZERO_PAGE: return MODE_ABSOLUTE;
    case MODE_ZERO_PAGE_X: return MODE_ABSOLUTE_X;
    case MODE_ZERO_PAGE_Y: return MODE_ABSOLUTE_Y;
    default: return mode;
  }
}

// Cuts the index off the operand, whose first comma stands at `at` (npos
// for none); returns 'X', 'Y' or 0.
char take_index(Context& ctx, char* operand, size_t at) {
  // A comma first, or right after a quote, is the character constant ',.
  if (at == std::string_view::npos || at == 0 || operand[at - 1] == '\'') return 0;
  char* comma = operand + at;
  char index = comma[1];
  index = to_upper(index);
  if (index != 'X' && index != 'Y') report_error(ctx, "Illegal index", SEVERITY_ERROR);
  *comma = 0;
  if (index == 'X' && operand[0] == '(') {
    comma[0] = ')';  // (expr,X) becomes (expr)
    comma[1] = 0;
  }
  return index;
}

void encode_immediate(Context& ctx, int m, const char* operand) {
  if (!emitting_pass(ctx.pass)) return advance(ctx, 2);
  uint8_t byte = get_immediate_byte(ctx, operand + 1);
  emit_opcode(ctx, opcode_table[m][MODE_IMMEDIATE]);
  put_byte(ctx, byte);
}

void encode_indirect(Context& ctx, int m, const char* operand, char index) {
  AddressingMode mode;
  if (m == MNEMONIC_JMP) {
    if (index) report_error(ctx, "Illegal indirect JMP", SEVERITY_ERROR);
    mode = MODE_INDIRECT;
  } else {
    if (!index) report_error(ctx, "Illegal indirect reference", SEVERITY_ERROR);
    mode = index == 'X' ? MODE_INDEXED_INDIRECT : MODE_INDIRECT_INDEXED;
  }
  bool two_bytes = mode == MODE_INDIRECT;
  if (!emitting_pass(ctx.pass)) return advance(ctx, two_bytes ? 3 : 2);
  uint16_t value = evaluate(ctx, operand, true).value;
  if (!two_bytes && value > 0xFF) report_error(ctx, "Illegal zero page reference.", SEVERITY_ERROR);
  emit_opcode(ctx, opcode_table[m][mode]);
  emit_operand(ctx, value, two_bytes);
}

void encode_branch(Context& ctx, int m, uint16_t value, char index) {
  if (index) report_error(ctx, "Illegal operand for relative branch", SEVERITY_ERROR);
  int displacement = value;
  if (value > 0xFF) {
    displacement = int16_t(uint16_t(value - (ctx.pass.location_counter + 2)));
    if (displacement < -128 || displacement > 127)
      report_errorf(ctx, SEVERITY_ERROR, "Branch overflow! Target %d bytes away.", displacement);
  }
  emit_opcode(ctx, opcode_table[m][MODE_RELATIVE]);
  put_byte(ctx, uint8_t(displacement & 0xFF));
}

int direct_size(int m, uint16_t value, char index) {
  if (value > 0xFF && !is_branch(m)) return 3;
  if (is_jump(m)) return 3;
  if (index == 'Y')
    return opcode_table[m][MODE_ZERO_PAGE_Y] == opcode_table[m][MODE_ABSOLUTE_Y] ? 3 : 2;
  return 2;
}

void size_direct(Context& ctx, int m, const char* operand, char index) {
  Evaluation e = evaluate(ctx, operand, false);
  int size = direct_size(m, e.value, index);
  if (e.guessed && forced_size(ctx)) size = forced_size(ctx);
  advance(ctx, size);
}

// Keeps the size the sizing pass gave; false when only a restart can.
bool keep_sized(Context& ctx, int m, AddressingMode& mode, bool& two_bytes, int sized) {
  if (sized == 3 && opcode_table[m][widened(mode)] != OPCODE_NONE) {
    mode = widened(mode);
    two_bytes = true;
    return true;
  }
  if (opcode_table[m][mode] == OPCODE_NONE) return true;  // refused as it stands
  request_resize(ctx, sized == 3 ? 2 : 3);
  return false;
}

void emit_direct(Context& ctx, int m, const char* operand, char index) {
  uint16_t value = evaluate(ctx, operand, true).value;
  if (is_branch(m)) return encode_branch(ctx, m, value, index);
  AddressingMode mode;
  bool two_bytes = value > 0xFF;
  if (index == 'X') {
    mode = two_bytes ? MODE_ABSOLUTE_X : MODE_ZERO_PAGE_X;  // never promoted
  } else if (index == 'Y') {
    mode = two_bytes ? MODE_ABSOLUTE_Y : MODE_ZERO_PAGE_Y;
    two_bytes = two_bytes || opcode_table[m][MODE_ZERO_PAGE_Y] == opcode_table[m][MODE_ABSOLUTE_Y];
  } else {
    mode = two_bytes ? MODE_ABSOLUTE : MODE_ZERO_PAGE;
    two_bytes = two_bytes || is_jump(m);
  }
  int sized = sized_size(ctx);
  if (sized && sized != (two_bytes ? 3 : 2) && !keep_sized(ctx, m, mode, two_bytes, sized)) return;
  emit_opcode(ctx, opcode_table[m][mode]);
  emit_operand(ctx, value, two_bytes);
}

// The implied or accumulator form: one byte.
void encode_single(Context& ctx, uint16_t entry) {
  if (emitting_pass(ctx.pass))
    emit_opcode(ctx, entry);
  else
    advance(ctx, 1);
}

bool is_accumulator_operand(const char* text) {
  return text[0] == 0 || ((text[0] == 'A' || text[0] == 'a') && text[1] == 0);
}

int encode_operand_at(Context& ctx, const Symbol* opcode, char* operand, size_t comma) {
  int m = opcode->value;
  char index = take_index(ctx, operand, comma);
  if (operand[0] == '#')
    encode_immediate(ctx, m, operand);  // an index is ignored
  else if (operand[0] == '(')
    encode_indirect(ctx, m, operand, index);
  else if (emitting_pass(ctx.pass))
    emit_direct(ctx, m, operand, index);
  else
    size_direct(ctx, m, operand, index);
  return 1;
}

// The operand is the rest of the statement, blank-free.
int encode_rest_as_operand(Context& ctx, const Symbol* opcode) {
  size_t comma;
  char* operand = get_rest_blank_free(ctx, comma);
  return encode_operand_at(ctx, opcode, operand, comma);
}

}  // namespace

uint8_t get_immediate_byte(Context& ctx, const char* text) {
  uint16_t value = evaluate(ctx, text, true).value;
  if (value > 0xFF) report_error(ctx, "Immediate overflow", SEVERITY_WARNING);
  return uint8_t(value & 0xFF);
}

void emit_opcode(Context& ctx, uint16_t entry) {
  if (entry == OPCODE_NONE) report_error(ctx, "Illegal addressing mode.", SEVERITY_ERROR);
  put_byte(ctx, uint8_t(entry));
}

int encode_operand(Context& ctx, const Symbol* opcode, char* operand) {
  const char* comma = std::strchr(operand, ',');
  return encode_operand_at(ctx, opcode, operand,
                           comma ? size_t(comma - operand) : std::string_view::npos);
}

int encode_implied(Context& ctx, const Symbol* opcode) {
  int m = opcode->value;
  if (opcode_table[m][MODE_IMPLIED] != OPCODE_NONE) {
    encode_single(ctx, opcode_table[m][MODE_IMPLIED]);  // the rest of the line stays
    return 1;
  }
  // The whole rest is the operand either way, so it is read once.
  size_t comma;
  char* rest = get_rest_blank_free(ctx, comma);
  if (is_accumulator_operand(rest)) {
    encode_single(ctx, opcode_table[m][MODE_ACCUMULATOR]);
    return 1;
  }
  return encode_operand_at(ctx, opcode, rest, comma);
}

int assemble_instruction(Context& ctx, const Symbol* opcode) {
  PassState& pass = ctx.pass;
  if (!pass.origin_set) report_error(ctx, "No initial address specified.", SEVERITY_ERROR);
  bool tracing = emitting_pass(pass) && pass.verbose;
  if (tracing) trace_address(ctx);
  if (opcode->value >= FIRST_UNDOCUMENTED && !pass.opt_ill)
    report_error(ctx, "6502 `illegal' opcode used without `.OPT ILL' or -u", SEVERITY_ERROR);
  take_slot(ctx);
  if (operand_required[opcode->value])
    encode_rest_as_operand(ctx, opcode);
  else
    encode_implied(ctx, opcode);
  if (tracing && !pass.resize_pending) {
    ctx.trace.pad_to(16);
    std::fprintf(ctx.out, "%s%s\n", ctx.trace.c_str(), get_next_word(ctx, SCAN_LINE));
  }
  return 1;
}

}  // namespace tessik
