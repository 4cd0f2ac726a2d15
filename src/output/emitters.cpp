// The two emitters: sizing (the sizing and settling passes) and storing
// (the emitting pass).  Everything that an emitted statement does
// differently in the two kinds of pass is here.
//
// Sizing rule: the emitting pass gives every instruction exactly the size
// that the last sizing pass gave it.  When the operand's final value would
// make it smaller (LDA <FWD: a guess sized it absolute, the value fits one
// byte), the absolute form of the same mode is emitted, which is valid code
// of the same size.  When it would make it larger, or no such form exists,
// the instruction's slot gets a size hint (a forced size) and the passes
// start again; the next sizing pass then gives that instruction the hinted
// size while its operand is still a guess.
#include "output/emitter.h"

#include <algorithm>

#include "context.h"

namespace tessik {

namespace {

// A slot whose size still changes after this many restarts is refused: the
// program's layout depends on itself in a way no pass order can settle.
constexpr int kMaxSizeHints = 4;

void advance(Context& ctx, uint32_t count) {
  ctx.pass.location_counter = uint16_t(ctx.pass.location_counter + count);
}

size_t take_slot(PassMemory& memory) {
  memory.current_slot = memory.next_slot++;
  return memory.current_slot;
}

// The size the last sizing pass kept for the current instruction; 0 when it
// kept none (the value cannot differ), or when that
// pass did not reach it, or put it elsewhere: then code that only the
// emitting pass assembles has moved it, and the sizing pass's size (maybe
// of another instruction) says nothing about it.
int sized_size(Context& ctx) {
  PassMemory& memory = ctx.passes;
  const std::vector<SizedInstruction>& sizes = memory.instruction_sizes;
  size_t& at = memory.next_sized;
  while (at < sizes.size() && sizes[at].slot < memory.current_slot) ++at;
  if (at == sizes.size() || sizes[at].slot != memory.current_slot) return 0;
  return sizes[at].address == ctx.pass.location_counter ? sizes[at].size : 0;
}

// The emitting pass found a guessed size wrong: the slot gets the size
// the next sizing pass must give it, and the passes start again.
void request_resize(Context& ctx, int size) {
  PassMemory& memory = ctx.passes;
  size_t slot = memory.current_slot;
  if (memory.forced_sizes.size() <= slot) {
    memory.forced_sizes.resize(slot + 1, 0);
    memory.resize_attempts.resize(slot + 1, 0);
  }
  if (++memory.resize_attempts[slot] > kMaxSizeHints)
    fatal_error(ctx, "Operand size keeps changing between passes.");
  memory.forced_sizes[slot] = uint8_t(size);
  warn(ctx, "Resizing instruction operand, forcing another pass");
  ++ctx.pass.resize_pending;
}

}  // namespace

uint8_t SizingEmitter::forced_or(size_t slot, uint8_t size) const {
  uint8_t forced = slot < memory_.forced_sizes.size() ? memory_.forced_sizes[slot] : 0;
  return forced ? forced : size;
}

void StoringEmitter::tell_stored(Context& ctx, uint16_t address, const uint8_t* data, size_t count) {
  for (EmitListener* listener : listeners_) listener->bytes_stored(ctx, address, data, count);
}

void StoringEmitter::computed(Context&, uint32_t, Producer produce) { produce(); }

void StoringEmitter::reserve(Context& ctx, uint32_t count) {
  uint16_t address = ctx.pass.location_counter;
  advance(ctx, count);
  for (EmitListener* listener : listeners_) listener->space_reserved(ctx, address, count);
}

bool StoringEmitter::tracing(const Context& ctx) const { return ctx.pass.verbose; }

void StoringEmitter::instruction(Context& ctx, const InstructionForm&, InstructionProducer produce) {
  uint8_t encoded[3];
  StoringEmitter::bytes(ctx, encoded, produce(encoded));
}

// Keeps the size the sizing pass gave the instruction: a value that now
// fits zero page takes the absolute form of the same mode.  When only a
// restart can keep it (the value needs more room, or no such form exists),
// the restart is asked for and nothing is stored.
void StoringEmitter::instruction(Context& ctx, const InstructionForm& form, const DirectEncoding& encoding) {
  take_slot(ctx.passes);
  int sized = sized_size(ctx);
  bool wide = false;
  if (sized != 0 && sized != form.size) {
    wide = sized == 3 && encoding.wide_opcode != kNoOpcode;
    // A form the table lacks is refused as it stands.
    if (!wide && encoding.opcode != kNoOpcode) return request_resize(ctx, sized == 3 ? 2 : 3);
  }
  uint8_t encoded[3];
  size_t count = wide ? encode_instruction(ctx, encoded, encoding.wide_opcode, encoding.operand, 2)
                      : encode_instruction(ctx, encoded, encoding.opcode, encoding.operand, form.size - 1);
  StoringEmitter::bytes(ctx, encoded, count);
}

void StoringEmitter::instruction(Context& ctx, const InstructionForm& form, const KnownEncoding& encoding) {
  uint8_t encoded[3];
  StoringEmitter::bytes(ctx, encoded, encode_instruction(ctx, encoded, encoding.opcode, 0, form.size - 1));
}

size_t encode_instruction(Context& ctx, uint8_t* bytes, uint16_t opcode, uint16_t operand, int operand_bytes) {
  if (opcode == kNoOpcode) fatal_error(ctx, "Illegal addressing mode.");
  bytes[0] = uint8_t(opcode);
  bytes[1] = uint8_t(operand & 0xFF);
  bytes[2] = uint8_t(operand >> 8);
  return size_t(1 + operand_bytes);
}

void StoringEmitter::listing_request(Context& ctx, ListingRequest request, std::string_view text) {
  for (EmitListener* listener : listeners_) listener->listing_request(ctx, request, text);
}

void ListenerFanOut::line_read(Context& ctx, const LineRead& line) {
  for (EmitListener* listener : listeners_) listener->line_read(ctx, line);
}

void ListenerFanOut::file_included(Context& ctx, const SourceText& file, const SourcePlace& from) {
  for (EmitListener* listener : listeners_) listener->file_included(ctx, file, from);
}

void ListenerFanOut::symbol_used(Context& ctx, const Symbol& sym) {
  for (EmitListener* listener : listeners_) listener->symbol_used(ctx, sym);
}

void ListenerFanOut::macro_named(Context& ctx, std::string_view name, const SourcePlace& at) {
  for (EmitListener* listener : listeners_) listener->macro_named(ctx, name, at);
}

void ListenerFanOut::macro_called(Context& ctx, const MacroDef& def, const SourcePlace& at) {
  for (EmitListener* listener : listeners_) listener->macro_called(ctx, def, at);
}

void select_emitter(Emitters& emitters, PassKind kind) { emitters.kind = kind; }

void start_listening(Context& ctx, PassKind kind) {
  Emitters& emitters = ctx.emitters;
  if (kind != PassKind::Emitting || emitters.listeners.empty()) return stop_listening(ctx);
  ctx.input.watcher = &emitters.fan_out;
  ctx.symbols.watcher = &emitters.fan_out;
  ctx.macros.watcher = &emitters.fan_out;
  for (EmitListener* listener : emitters.listeners) listener->pass_started(ctx);
}

void finish_listening(Context& ctx) {
  if (!ctx.input.watcher) return;
  for (EmitListener* listener : ctx.emitters.listeners) listener->pass_completed(ctx);
  stop_listening(ctx);
}

void stop_listening(Context& ctx) {
  ctx.input.watcher = nullptr;
  ctx.symbols.watcher = nullptr;
  ctx.macros.watcher = nullptr;
}

}  // namespace tessik
