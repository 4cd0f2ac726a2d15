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

// The forced size of the slot, or `size` when none was forced.
[[gnu::noinline]] uint8_t forced_or(const PassMemory& memory, size_t slot, uint8_t size) {
  uint8_t forced = slot < memory.forced_sizes.size() ? memory.forced_sizes[slot] : 0;
  return forced ? forced : size;
}

// Slots come in order, one per instruction, so a sizing pass (which starts
// with an empty record) only appends; this is the growing append.
[[gnu::noinline]] void record_size_slowly(PassMemory& memory, size_t slot, SizedInstruction sized) {
  if (slot >= memory.instruction_sizes.size()) memory.instruction_sizes.resize(slot + 1);
  memory.instruction_sizes[slot] = sized;
}

void record_size(PassMemory& memory, size_t slot, SizedInstruction sized) {
  std::vector<SizedInstruction>& sizes = memory.instruction_sizes;
  if (slot == sizes.size() && sizes.size() < sizes.capacity()) [[likely]]
    sizes.push_back(sized);
  else
    record_size_slowly(memory, slot, sized);
}

// The size the last sizing pass gave the current instruction; 0 when that
// pass did not reach it, or put it elsewhere: then code that only the
// emitting pass assembles has moved it, and the sizing pass's size (maybe
// of another instruction) says nothing about it.
int sized_size(const Context& ctx) {
  const PassMemory& memory = ctx.passes;
  if (memory.current_slot >= memory.instruction_sizes.size()) return 0;
  const SizedInstruction& sized = memory.instruction_sizes[memory.current_slot];
  return sized.address == ctx.pass.location_counter ? sized.size : 0;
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

void SizingEmitter::bytes(Context& ctx, const uint8_t*, size_t count) { advance(ctx, uint32_t(count)); }
void SizingEmitter::computed(Context& ctx, uint32_t count, Producer) { advance(ctx, count); }
void SizingEmitter::reserve(Context& ctx, uint32_t count) { advance(ctx, count); }
bool SizingEmitter::tracing(const Context&) const { return false; }

// Advances by the size and remembers it for the emitting pass.
void SizingEmitter::instruction(Context& ctx, const InstructionForm& form, InstructionProducer) {
  PassMemory& memory = ctx.passes;
  size_t slot = take_slot(memory);
  uint8_t size = form.size;
  if (form.follows_forced_size && form.guessed) [[unlikely]] size = forced_or(memory, slot, size);
  record_size(memory, slot, SizedInstruction{ctx.pass.location_counter, size});
  advance(ctx, size);
}

void StoringEmitter::bytes(Context& ctx, const uint8_t* data, size_t count) {
  uint16_t address = ctx.pass.location_counter;
  for (size_t i = 0; i < count; ++i) put_byte(ctx, data[i]);
  if (listeners_.empty()) return;
  for (EmitListener* listener : listeners_) listener->bytes_stored(ctx, address, data, count);
}

void StoringEmitter::computed(Context&, uint32_t, Producer produce) { produce(); }

void StoringEmitter::reserve(Context& ctx, uint32_t count) {
  uint16_t address = ctx.pass.location_counter;
  advance(ctx, count);
  for (EmitListener* listener : listeners_) listener->space_reserved(ctx, address, count);
}

bool StoringEmitter::tracing(const Context& ctx) const { return ctx.pass.verbose; }

// Keeps the size the sizing pass gave the instruction, or asks for a
// restart when only that can.
void StoringEmitter::instruction(Context& ctx, const InstructionForm& form, InstructionProducer produce) {
  take_slot(ctx.passes);
  int sized = form.keeps_sized_size ? sized_size(ctx) : 0;
  bool wide = false;
  if (sized != 0 && sized != form.size) {
    wide = sized == 3 && form.can_widen;
    // A form the table lacks is refused as it stands.
    if (!wide && form.exists) return request_resize(ctx, sized == 3 ? 2 : 3);
  }
  uint8_t encoded[3];
  StoringEmitter::bytes(ctx, encoded, produce(wide, encoded));
}

void select_emitter(Emitters& emitters, PassKind kind) { emitters.kind = kind; }

namespace {

// Calls the current pass's emitter directly (both classes are final).
template <typename F>
void dispatch(Context& ctx, F&& call) {
  if (ctx.emitters.kind == PassKind::Emitting)
    call(ctx.emitters.storing);
  else
    call(ctx.emitters.sizing);
}

}  // namespace

void emit_byte(Context& ctx, uint8_t byte) { dispatch(ctx, [&](auto& e) { e.bytes(ctx, &byte, 1); }); }

void emit_word(Context& ctx, uint16_t value, ByteOrder order) {
  uint8_t low = uint8_t(value & 0xFF), high = uint8_t(value >> 8);
  uint8_t bytes[2] = {low, high};
  if (order == ByteOrder::HighFirst) {
    bytes[0] = high;
    bytes[1] = low;
  }
  dispatch(ctx, [&](auto& e) { e.bytes(ctx, bytes, 2); });
}

void emit_bytes(Context& ctx, const uint8_t* data, size_t count) {
  dispatch(ctx, [&](auto& e) { e.bytes(ctx, data, count); });
}

void reserve_space(Context& ctx, uint32_t count) {
  dispatch(ctx, [&](auto& e) { e.reserve(ctx, count); });
}

bool tracing(const Context& ctx) {
  return ctx.emitters.kind == PassKind::Emitting && ctx.emitters.storing.tracing(ctx);
}

void emit_computed(Context& ctx, uint32_t count, Producer produce) {
  dispatch(ctx, [&](auto& e) { e.computed(ctx, count, produce); });
}

void emit_instruction(Context& ctx, const InstructionForm& form, InstructionProducer produce) {
  dispatch(ctx, [&](auto& e) { e.instruction(ctx, form, produce); });
}

}  // namespace tessik
