// Copies the object file onto a DOS 2 disk image, replacing a file of the
// same name.
//
// The update is planned completely before the image is touched: which entry,
// which of the old file's sectors come free, which sectors the new file takes.
// Only a plan that is known to fit is carried out, so a full or damaged image
// is left byte for byte as it was.  On a sound image the result is the one of
// the DOS's own step-by-step way: the old file is removed, the new entry is
// written, and the lowest free sectors are taken in ascending order, each
// linking to the next, with the VTOC written after every single change.
//
// A damaged image never costs another file its data: the boot sectors, the
// VTOC, VTOC2 and the directory are never given to the new file, and neither
// is any sector on the chain of a file that stays, whatever the bitmap says.
#include "xfd/update.h"

#include <algorithm>
#include <cstring>

#include "context.h"
#include "xfd/boot_loader.h"
#include "xfd/boot_sectors.h"

namespace tessik::xfd {

namespace {

struct DirectoryEntry {
  int number = 0;
  int first_sector = 0;
  std::string name;
};

struct DirectoryScan {
  std::vector<int> matches;            // in-use entries carrying the name, in directory order
  // The in-use entries that stay, and those after the end of the directory
  // that a damaged disk may hold: the new entry can bring them back into view.
  std::vector<DirectoryEntry> others;
  int free_entry = -1;                 // first never-used or deleted entry
  int first_sector = 0;                // of the last match: the file that is replaced
  bool locked = false;                 // a match is locked
};

bool name_matches(const uint8_t* entry, const std::string& name) {
  return std::memcmp(entry + ENTRY_NAME, name.data(), DOS_NAME_LENGTH) == 0;
}

// One pass over the directory in DOS order: a never-used entry ends it for
// the DOS; past it only entries that look in use are noted.
DirectoryScan scan_directory(Disk& disk, const std::string& name) {
  DirectoryScan scan;
  bool ended = false;
  for (int e = 0; e < DIR_ENTRIES; ++e) {
    if (e % ENTRIES_PER_SECTOR == 0) read_sector(disk, dir_sector_of(e));
    const uint8_t* entry = &disk.sector_buffer[entry_offset(e)];
    uint8_t flag = entry[0];
    if (flag == FLAG_NEVER_USED || (flag & FLAG_DELETED)) {
      if (scan.free_entry < 0) scan.free_entry = e;
      ended = ended || flag == FLAG_NEVER_USED;
      continue;
    }
    if (ended || !name_matches(entry, name)) {
      const char* text = reinterpret_cast<const char*>(entry + ENTRY_NAME);
      scan.others.push_back({e, get_word(entry + ENTRY_FIRST_SECTOR), std::string(text, DOS_NAME_LENGTH)});
      continue;
    }
    scan.matches.push_back(e);
    scan.first_sector = get_word(entry + ENTRY_FIRST_SECTOR);
    if (flag & FLAG_LOCKED) scan.locked = true;
  }
  return scan;
}

// The chain of the file of entry `file_number` from `first`, as far as each
// sector is a data sector that carries the file number and has not been seen
// before, and, with `only_in_use`, is marked in use.  A damaged chain thus
// ends where it loops or runs into another file.
std::vector<int> walk_chain(Disk& disk, int first, int file_number, bool only_in_use) {
  const Geometry& g = disk.geometry;
  std::vector<int> chain;
  std::vector<bool> seen(size_t(g.sector_count) + 1);
  for (int s = first; is_data_sector(disk, s) && !seen[s] && !(only_in_use && is_marked_free(disk, s));) {
    read_sector(disk, s);
    if (file_number_of(g, disk.sector_buffer) != file_number) break;
    seen[s] = true;
    chain.push_back(s);
    s = next_sector_of(g, disk.sector_buffer);
  }
  return chain;
}

// The sectors of the files that stay, which the new file must never take;
// those the bitmap marks free are the damage the caller reports.
std::vector<bool> sectors_of_other_files(Disk& disk, const DirectoryScan& scan, Damage& damage) {
  std::vector<bool> taken(size_t(disk.geometry.sector_count) + 1);
  for (const DirectoryEntry& file : scan.others) {
    int marked_free = 0;
    for (int s : walk_chain(disk, file.first_sector, file.number, false)) {
      marked_free += !taken[s] && is_marked_free(disk, s);
      taken[s] = true;
    }
    damage.sectors += marked_free;
    if (marked_free > 0) damage.files.push_back(file.name);
  }
  return taken;
}

// The `count` lowest sectors that are free once the old file is gone: those
// of the old chain and those the bitmap marks free that no other file uses.
// Fewer when the bitmap holds less than the free count claimed.
std::vector<int> pick_sectors(const Disk& disk, const std::vector<int>& released, const std::vector<bool>& taken,
                              int count) {
  std::vector<bool> available(size_t(disk.geometry.sector_count) + 1);
  for (int s : released) available[s] = true;
  std::vector<int> picked;
  for (int s = 1; s <= disk.geometry.sector_count && int(picked.size()) < count; ++s)
    if (available[s] || (is_data_sector(disk, s) && is_marked_free(disk, s) && !taken[s])) picked.push_back(s);
  return picked;
}

// An empty object file is stored the DOS's own way: one sector holding no
// data bytes, so that the entry never points at a sector still marked free.
int sectors_needed(long size, int data_bytes) {
  return size == 0 ? 1 : int((size + data_bytes - 1) / data_bytes);
}

// The first entry that is free, or the first of the replaced name when that
// comes earlier.
int entry_for(const DirectoryScan& scan) {
  int entry = scan.free_entry;
  if (!scan.matches.empty() && (entry < 0 || scan.matches.front() < entry)) entry = scan.matches.front();
  return entry;
}

// Decides the whole update, or says why it cannot be made.
Problem plan_update(Disk& disk, const std::string& name, long size, Plan& plan) {
  read_vtoc(disk);
  DirectoryScan scan = scan_directory(disk, name);
  if (disk.io_failed) return Problem::ReadImage;
  if (scan.locked) return Problem::Locked;
  if (!scan.matches.empty()) {
    plan.removed_entries = scan.matches;
    plan.released = walk_chain(disk, scan.first_sector, scan.matches.back(), true);
  }
  std::vector<bool> taken = sectors_of_other_files(disk, scan, plan.damage);
  if (disk.io_failed) return Problem::ReadImage;
  int data_bytes = disk.geometry.data_bytes();
  plan.free_sectors = free_count(disk) + long(plan.released.size());
  if (plan.free_sectors < (size + data_bytes - 1) / data_bytes) return Problem::NoRoom;
  if (scan.matches.empty() && scan.free_entry < 0) return Problem::DirectoryFull;
  plan.entry = entry_for(scan);
  plan.sector_total = sectors_needed(size, data_bytes);
  plan.data = pick_sectors(disk, plan.released, taken, plan.sector_total);
  // Only a free count that disagrees with the bitmap gets here.
  if (int(plan.data.size()) < plan.sector_total) return Problem::NoRoom;
  if (plan.data.back() >= VTOC_SECTORS_MAPPED) plan.flag = FLAG_NEW_HIGH_FILE;
  return Problem::None;
}

bool read_object(std::FILE* object, long size, std::vector<uint8_t>& bytes) {
  bytes.resize(size_t(size));
  if (std::fseek(object, 0, SEEK_SET) != 0) return false;
  return bytes.empty() || std::fread(bytes.data(), 1, bytes.size(), object) == bytes.size();
}

// Plans the update and reads the object file, both before any change.
Problem prepare_update(const Context& ctx, Disk& disk, Update& update) {
  std::FILE* object = platform::open_file(ctx.sources.on_disk(update.object_path), "rb");
  if (!object) return Problem::OpenObject;
  long size = stream_length(object);
  update.plan.object_size = size;
  Problem problem = size < 0 ? Problem::ReadObject : plan_update(disk, update.name, size, update.plan);
  if (problem == Problem::None && !read_object(object, size, update.plan.bytes)) problem = Problem::ReadObject;
  std::fclose(object);
  return problem;
}

void remove_dos_file(Disk& disk, const Plan& plan) {
  for (int e : plan.removed_entries) {
    read_sector(disk, dir_sector_of(e));
    uint8_t* entry = &disk.sector_buffer[entry_offset(e)];
    std::fill(entry, entry + ENTRY_SIZE, 0);
    entry[0] = FLAG_DELETED;
    write_sector(disk, dir_sector_of(e));
  }
  for (int s : plan.released) {
    disk.sector_buffer.fill(0);
    write_sector(disk, s);
    release_sector(disk, s);
  }
}

void add_dir_entry(Disk& disk, const Plan& plan, const std::string& name) {
  read_sector(disk, dir_sector_of(plan.entry));
  uint8_t* entry = &disk.sector_buffer[entry_offset(plan.entry)];
  entry[0] = plan.flag;
  put_word(entry + ENTRY_SECTOR_TOTAL, plan.sector_total);
  put_word(entry + ENTRY_FIRST_SECTOR, plan.data.front());
  std::memcpy(entry + ENTRY_NAME, name.data(), DOS_NAME_LENGTH);
  write_sector(disk, dir_sector_of(plan.entry));
}

// Each data sector passes through the one sector buffer, as the DOS does:
// the bytes after the data of a short last sector are what the buffer held
// before (the previous sector, or the directory sector of the new entry).
void write_data_sectors(Disk& disk, const Plan& plan) {
  const Geometry& g = disk.geometry;
  const size_t data_bytes = size_t(g.data_bytes());
  if (plan.bytes.empty()) disk.sector_buffer.fill(0);
  for (size_t i = 0; i < plan.data.size() && !disk.io_failed; ++i) {
    int s = plan.data[i];
    allocate_sector(disk, s);
    size_t offset = i * data_bytes;
    size_t length = std::min(data_bytes, plan.bytes.size() - offset);
    std::copy_n(plan.bytes.begin() + long(offset), length, disk.sector_buffer.begin());
    int next = i + 1 < plan.data.size() ? plan.data[i + 1] : 0;
    disk.sector_buffer[g.link_high()] = static_cast<uint8_t>(plan.entry << 2 | ((next >> 8) & 3));
    disk.sector_buffer[g.link_low()] = static_cast<uint8_t>(next & 0xFF);
    disk.sector_buffer[g.byte_count()] = static_cast<uint8_t>(length);
    write_sector(disk, s);
  }
}

// A freshly formatted disk (or a bootable one, see renews_boot_loader) gets
// the boot sectors made for the file on it.
void write_boot_sectors(Disk& disk, const Update& update) {
  BootFacts facts;
  facts.bootable = update.bootable;
  facts.density = disk.geometry.density;
  facts.sector_size = disk.geometry.sector_size;
  facts.data_bytes = disk.geometry.data_bytes();
  facts.file_number = update.plan.entry;
  facts.first_sector = update.plan.data.front();
  facts.sector_total = update.plan.sector_total;
  facts.file_size = long(update.plan.bytes.size());
  BootSectors boot = make_boot_sectors(facts);
  SectorBuffer buffer{};
  for (int n = 1; n <= BOOT_SECTORS; ++n) {
    std::copy_n(boot.begin() + (n - 1) * BOOT_SECTOR_SIZE, BOOT_SECTOR_SIZE, buffer.begin());
    write_sector(disk, n, buffer);
  }
}

// --bootable on an image this run did not format: boot sectors that hold
// the boot loader already (a bootable disk an earlier run made) are made
// anew for the new file, which may lie elsewhere; any others are kept, as
// they may start a DOS.
bool renews_boot_loader(Context& ctx, Disk& disk, const Update& update) {
  if (!update.bootable) return false;
  uint8_t sectors[BOOT_SECTORS * BOOT_SECTOR_SIZE];
  SectorBuffer buffer{};
  for (int n = 1; n <= BOOT_SECTORS; ++n) {
    read_sector(disk, n, buffer);
    std::copy_n(buffer.begin(), BOOT_SECTOR_SIZE, sectors + (n - 1) * BOOT_SECTOR_SIZE);
  }
  if (disk.io_failed || boot::holds_boot_loader(sectors)) return !disk.io_failed;
  warn(ctx, "Disk image '" + update.image_path + "' keeps its boot sectors, which are not "
                    "Tessik's boot loader: it does not boot the program (--bootable makes new disks)");
  return false;
}

// The warning names up to three of the files whose sectors are marked free.
std::string damage_warning(const char* noun, const Update& update) {
  const Damage& d = update.plan.damage;
  bool one = d.sectors == 1;
  // Appended piece by piece: GCC 12 misreads long chains of + on strings.
  std::string text = "The VTOC of ";
  text.append(noun).append(" '").append(update.image_path).append("' marks ");
  text.append(std::to_string(d.sectors)).append(one ? " sector" : " sectors").append(" in use by ");
  for (size_t i = 0; i < d.files.size() && i < 3; ++i) text.append(i ? ", " : "").append(shown_name(d.files[i]));
  if (d.files.size() > 3) text.append(" and ").append(std::to_string(d.files.size() - 3)).append(" more");
  return text.append(" as free; ").append(one ? "it was" : "they were").append(" left untouched.");
}

}  // namespace

std::string shown_name(const std::string& name) {
  auto trimmed = [&](size_t from, size_t length) {
    std::string part = name.substr(from, length);
    return part.substr(0, part.find_last_not_of(' ') + 1);
  };
  std::string extension = trimmed(8, 3);
  return trimmed(0, 8) + (extension.empty() ? "" : "." + extension);
}

int update_image(Context& ctx, Disk& disk, const Wording& wording, Update& update) {
  Problem problem = prepare_update(ctx, disk, update);
  if (update.plan.damage.sectors > 0)
    warn(ctx, damage_warning(wording.noun, update));
  if (problem != Problem::None) {
    wording.problem(ctx, disk, update, problem);
    return -1;
  }
  const Plan& plan = update.plan;
  bool boot_sectors = update.fresh || renews_boot_loader(ctx, disk, update);
  if (!plan.removed_entries.empty()) {
    wording.replacing(ctx, update);
    remove_dos_file(disk, plan);
  }
  if (!disk.io_failed) add_dir_entry(disk, plan, update.name);
  if (!disk.io_failed) write_data_sectors(disk, plan);
  if (!disk.io_failed && boot_sectors) write_boot_sectors(disk, update);
  if (std::fflush(disk.file) != 0 || std::ferror(disk.file)) disk.io_failed = true;
  return 0;
}

}  // namespace tessik::xfd
