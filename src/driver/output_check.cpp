// The outputs of a run checked, before the first of them is written, against
// the files the run has read and against one another: an output must never
// replace a source, an included or embedded file, the state template or the
// disk image it is copied onto.
#include <vector>

#include "context.h"
#include "driver/driver.h"
#include "output/placement.h"

namespace tessik {

namespace {

// The file an output will replace: an existing one by its identity, a new
// one by the identity of its folder and its name there, so that two
// spellings of one new file are still one file.
struct OutputSlot {
  const std::string* name = nullptr;
  bool is_disk_image = false;
  bool checked = false;    // false: a device or pipe, or a folder that does not exist
  bool exists = false;
  platform::FileInfo file;
  FileIdentity folder;
  std::string leaf;
};

// A disk image is read as well as written; other outputs are only written.
enum class Role { Output, DiskImage };

OutputSlot slot_of(const Context& ctx, const std::string& name, Role role) {
  OutputSlot slot;
  slot.name = &name;
  slot.is_disk_image = role == Role::DiskImage;
  const std::string target = follow_links(ctx.sources.on_disk(name));
  slot.file = platform::file_info(target);
  if (slot.file.exists()) {
    slot.exists = true;
    // Writing to a device or pipe destroys no file.
    slot.checked = slot.file.is_regular();
    return slot;
  }
  const size_t slash = platform::last_separator(target);
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  slot.leaf = slash == std::string::npos ? target : target.substr(slash + 1);
  // A file in a folder that does not exist cannot be written at all.
  const platform::FileInfo folder_info = platform::file_info(folder);
  slot.checked = folder_info.exists();
  slot.folder = folder_info.id;
  return slot;
}

bool same_file(const OutputSlot& a, const OutputSlot& b) {
  if (!a.checked || !b.checked || a.exists != b.exists) return false;
  if (a.exists) return a.file.id == b.file.id;
  return a.folder == b.folder && a.leaf == b.leaf;
}

[[noreturn]] void refuse(Context& ctx, const std::string& name, const char* what) {
  fatal_errorf(ctx, "Output file '%s' would overwrite %s of this run.", name.c_str(), what);
}

// The disk image is read as well as written: an output that meets it
// replaces an input.  The object and the state file are outputs only.
[[noreturn]] void refuse_pair(Context& ctx, const OutputSlot& earlier, const OutputSlot& later) {
  if (earlier.is_disk_image) refuse(ctx, *later.name, "an input");
  if (later.is_disk_image) refuse(ctx, *earlier.name, "an input");
  refuse(ctx, *later.name, "another output");
}

}  // namespace

// All outputs are checked before any is written, so a clash of the last
// one leaves the earlier ones untouched too.  Only the state file over its
// own template is left to the check of its own, after the object and the
// disk image have been written.
void check_outputs(Context& ctx, const std::string& object_name, const std::vector<std::string>& other_outputs,
                   const std::vector<std::string>& disk_images, const std::string& state_name,
                   const std::string& template_name) {
  std::vector<OutputSlot> slots{slot_of(ctx, object_name, Role::Output)};
  for (const std::string& name : other_outputs) slots.push_back(slot_of(ctx, name, Role::Output));
  for (const std::string& disk_image : disk_images) slots.push_back(slot_of(ctx, disk_image, Role::DiskImage));
  OutputSlot template_slot;
  if (!state_name.empty()) {
    note_input_path(ctx, template_name);
    slots.push_back(slot_of(ctx, state_name, Role::Output));
    template_slot = slot_of(ctx, template_name, Role::Output);
  }
  for (size_t i = 0; i < slots.size(); ++i) {
    const OutputSlot& slot = slots[i];
    const bool own_template = !state_name.empty() && i + 1 == slots.size() && same_file(slot, template_slot);
    if (slot.checked && slot.exists && !own_template && is_input_file(ctx, slot.file))
      refuse(ctx, *slot.name, "an input");
    // A template that does not exist yet is an input all the same: an
    // output written under its name would be read back as the template.
    const bool is_state = !state_name.empty() && i + 1 == slots.size();
    if (!state_name.empty() && !is_state && !template_slot.exists && same_file(slot, template_slot))
      refuse(ctx, *slot.name, "an input");
    for (size_t j = 0; j < i; ++j)
      if (same_file(slots[j], slot)) refuse_pair(ctx, slots[j], slot);
  }
}

}  // namespace tessik
