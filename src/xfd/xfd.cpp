// Copies the object file onto a single-density DOS 2 disk image, replacing a
// file of the same name.
//
// The update is planned completely before the image is touched: which entry,
// which of the old file's sectors come free, which sectors the new file takes.
// Only a plan that is known to fit is carried out, so a full or damaged image
// is left byte for byte as it was.  On a sound image the result is the one of
// the DOS's own step-by-step way: the old file is removed, the new entry is
// written, and the lowest free sectors are taken in ascending order, each
// linking to the next, with the VTOC written after every single change.
#include "xfd/xfd.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "context.h"
#include "xfd/disk.h"

namespace tessik {

using namespace xfd;

namespace {

struct DirectoryScan {
  std::vector<int> matches;  // in-use entries carrying the name, in directory order
  int free_entry = -1;       // first never-used or deleted entry
  int first_sector = 0;      // of the last match: the file that is replaced
  bool locked = false;       // a match is locked
};

struct Plan {
  int entry = -1;
  int sector_total = 0;  // the new entry's sector count
  std::vector<int> removed_entries;
  std::vector<int> released;  // the replaced file's sectors, in chain order
  std::vector<int> data;      // the new file's sectors, ascending
};

long stream_length(std::FILE* f) {
  if (std::fseek(f, 0, SEEK_END) != 0) return -1;
  return std::ftell(f);
}

bool check_xfd_image(Context& ctx, Disk& disk, const std::string& image_path) {
  long length = stream_length(disk.file);
  if (set_geometry(disk, length)) return true;
  if (length == DOUBLE_DENSITY_BYTES)
    std::fputs("Tessik can currently only handle single density .XFDs\n", ctx.err);
  std::fprintf(ctx.err, "'%s' is not a valid .XFD image", image_path.c_str());
  return false;
}

bool name_matches(const uint8_t* entry, const std::string& name) {
  return std::memcmp(entry + ENTRY_NAME, name.data(), DOS_NAME_LENGTH) == 0;
}

// One pass over the directory in DOS order: a never-used entry ends it.
DirectoryScan scan_directory(Disk& disk, const std::string& name) {
  DirectoryScan scan;
  for (int e = 0; e < DIR_ENTRIES; ++e) {
    if (e % ENTRIES_PER_SECTOR == 0) read_sector(disk, dir_sector_of(e));
    const uint8_t* entry = &disk.sector_buffer[entry_offset(e)];
    uint8_t flag = entry[0];
    if (flag == FLAG_NEVER_USED || (flag & FLAG_DELETED)) {
      if (scan.free_entry < 0) scan.free_entry = e;
      if (flag == FLAG_NEVER_USED) break;
      continue;
    }
    if (!name_matches(entry, name)) continue;
    scan.matches.push_back(e);
    scan.first_sector = get_word(entry + ENTRY_FIRST_SECTOR);
    if (flag & FLAG_LOCKED) scan.locked = true;
  }
  return scan;
}

// The VTOC and the directory are never given to a file, whatever a damaged
// bitmap or chain says; sector 0 and sector 720 have no sound bitmap bit.
bool is_data_sector(const Disk& disk, int s) {
  bool system = s >= VTOC_SECTOR && s < FIRST_DIR_SECTOR + DIR_SECTORS;
  return s >= 1 && s <= disk.sector_count && has_bitmap_bit(s) && !system;
}

// The sectors that really belong to the file of entry `file_number`: the
// chain from `first` as far as each sector is in use, carries the file
// number and has not been seen before.  A damaged chain therefore ends where
// it loops or runs into free space or another file, which is left intact.
std::vector<int> owned_chain(Disk& disk, int first, int file_number) {
  std::vector<int> chain;
  std::vector<bool> seen(disk.sector_count + 1);
  for (int s = first; is_data_sector(disk, s) && !seen[s] && !is_marked_free(disk, s);) {
    read_sector(disk, s);
    if (file_number_of(disk.sector_buffer) != file_number) break;
    seen[s] = true;
    chain.push_back(s);
    s = next_sector_of(disk.sector_buffer);
  }
  return chain;
}

// The `count` lowest sectors that are free once the old file is gone: those
// the bitmap marks free and those of the old chain.  Fewer when the bitmap
// holds less than the free count claimed.
std::vector<int> pick_sectors(const Disk& disk, const std::vector<int>& released, int count) {
  std::vector<bool> available(disk.sector_count + 1);
  for (int s : released) available[s] = true;
  std::vector<int> picked;
  for (int s = 1; s <= disk.sector_count && static_cast<int>(picked.size()) < count; ++s)
    if (available[s] || (is_data_sector(disk, s) && is_marked_free(disk, s))) picked.push_back(s);
  return picked;
}

// An empty object file is stored the DOS's own way: one sector holding no
// data bytes, so that the entry never points at a sector still marked free.
int sectors_needed(long size) { return size == 0 ? 1 : static_cast<int>((size + DATA_BYTES - 1) / DATA_BYTES); }

int image_read_error(Context& ctx) {
  std::fputs("Error reading .XFD image.\n", ctx.err);
  return -1;
}

int no_room(Context& ctx) {
  std::fputs("Not enough room on .XFD image.\n", ctx.err);
  return -1;
}

// Decides the whole update, or prints why it cannot be made and gives -1.
int plan_update(Context& ctx, Disk& disk, const std::string& name, long size, Plan& plan) {
  read_vtoc(disk);
  DirectoryScan scan = scan_directory(disk, name);
  if (disk.io_failed) return image_read_error(ctx);
  if (scan.locked) {
    std::fputs("File on .XFD image is locked.\n", ctx.err);
    return -1;
  }
  if (!scan.matches.empty()) {
    plan.removed_entries = scan.matches;
    plan.released = owned_chain(disk, scan.first_sector, scan.matches.back());
    if (disk.io_failed) return image_read_error(ctx);
  }
  long free_sectors = free_count(disk) + static_cast<long>(plan.released.size());
  bool no_entry = scan.matches.empty() && scan.free_entry < 0;
  if (free_sectors < (size + DATA_BYTES - 1) / DATA_BYTES || no_entry) return no_room(ctx);
  plan.entry = scan.free_entry;
  if (!scan.matches.empty() && (plan.entry < 0 || scan.matches.front() < plan.entry))
    plan.entry = scan.matches.front();
  plan.sector_total = sectors_needed(size);
  plan.data = pick_sectors(disk, plan.released, plan.sector_total);
  // Only a free count that disagrees with the bitmap gets here.
  if (static_cast<int>(plan.data.size()) < plan.sector_total) return no_room(ctx);
  return 0;
}

bool read_object(std::FILE* object, long size, std::vector<uint8_t>& bytes) {
  bytes.resize(static_cast<size_t>(size));
  if (std::fseek(object, 0, SEEK_SET) != 0) return false;
  return bytes.empty() || std::fread(bytes.data(), 1, bytes.size(), object) == bytes.size();
}

// Plans the update and reads the object file, both before any change.
int prepare_update(Context& ctx, Disk& disk, const std::string& object_path, std::string& name, Plan& plan,
                   std::vector<uint8_t>& bytes) {
  std::FILE* object = std::fopen(ctx.sources.on_disk(object_path).c_str(), "rb");
  if (!object) {
    std::fputs("Unable to open input binary.\n", ctx.err);
    return -1;
  }
  long size = stream_length(object);
  name = make_dos_name(object_path);
  int result = size < 0 ? -1 : plan_update(ctx, disk, name, size, plan);
  if (size < 0 || (result == 0 && !read_object(object, size, bytes))) {
    std::fputs("Unable to read input binary.\n", ctx.err);
    result = -1;
  }
  std::fclose(object);
  return result;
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
  entry[0] = FLAG_NEW_FILE;
  put_word(entry + ENTRY_SECTOR_TOTAL, plan.sector_total);
  put_word(entry + ENTRY_FIRST_SECTOR, plan.data.front());
  std::memcpy(entry + ENTRY_NAME, name.data(), DOS_NAME_LENGTH);
  write_sector(disk, dir_sector_of(plan.entry));
}

// Each data sector passes through the one sector buffer, as the DOS does:
// the bytes after the data of a short last sector are what the buffer held
// before (the previous sector, or the directory sector of the new entry).
void write_data_sectors(Disk& disk, const Plan& plan, const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) disk.sector_buffer.fill(0);
  for (size_t i = 0; i < plan.data.size() && !disk.io_failed; ++i) {
    int s = plan.data[i];
    allocate_sector(disk, s);
    size_t offset = i * DATA_BYTES;
    size_t length = std::min<size_t>(DATA_BYTES, bytes.size() - offset);
    std::copy_n(bytes.begin() + static_cast<long>(offset), length, disk.sector_buffer.begin());
    int next = i + 1 < plan.data.size() ? plan.data[i + 1] : 0;
    disk.sector_buffer[LINK_HIGH] = static_cast<uint8_t>(plan.entry << 2 | ((next >> 8) & 3));
    disk.sector_buffer[LINK_LOW] = static_cast<uint8_t>(next & 0xFF);
    disk.sector_buffer[BYTE_COUNT] = static_cast<uint8_t>(length);
    write_sector(disk, s);
  }
}

int update_image(Context& ctx, Disk& disk, const std::string& image_path, const std::string& object_path) {
  if (!check_xfd_image(ctx, disk, image_path)) return -2;
  std::string name;
  Plan plan;
  std::vector<uint8_t> bytes;
  if (prepare_update(ctx, disk, object_path, name, plan, bytes) != 0) return -1;
  if (!plan.removed_entries.empty()) {
    std::fputs("*Warning* Removing existing file on .XFD image.\n", ctx.err);
    remove_dos_file(disk, plan);
  }
  if (!disk.io_failed) add_dir_entry(disk, plan, name);
  if (!disk.io_failed) write_data_sectors(disk, plan, bytes);
  if (std::fflush(disk.file) != 0 || std::ferror(disk.file)) disk.io_failed = true;
  return 0;
}

}  // namespace

std::string make_dos_name(const std::string& path) {
  size_t start = path.find_last_of("\\/");
  start = start == std::string::npos ? 0 : start + 1;
  std::string name(DOS_NAME_LENGTH, ' ');
  auto put = [&](size_t& from, size_t position, size_t limit) {
    for (size_t n = 0; from < path.size() && path[from] != '.'; ++from, ++n) {
      char c = path[from];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (n < limit) name[position + n] = c;
    }
  };
  put(start, 0, 8);
  if (start < path.size()) put(++start, 8, 3);
  return name;
}

int write_xfd_stream(Context& ctx, std::FILE* image, const std::string& image_path,
                     const std::string& object_path) {
  Disk disk;
  disk.file = image;
  int result = update_image(ctx, disk, image_path, object_path);
  bool closed = std::fclose(image) == 0;
  if (result == 0 && (disk.io_failed || !closed)) {
    std::fputs("Error writing .XFD image.\n", ctx.err);
    return -1;
  }
  if (result < 0) return result;
  std::fprintf(ctx.err, "Binary file '%s' saved to .XFD image '%s'\n", object_path.c_str(), image_path.c_str());
  return 0;
}

int write_xfd_file(Context& ctx, const std::string& image_path, const std::string& object_path) {
  std::FILE* image = std::fopen(ctx.sources.on_disk(image_path).c_str(), "rb+");
  if (!image) {
    std::fputs("Cannot open .XFD image", ctx.err);
    return -1;
  }
  return write_xfd_stream(ctx, image, image_path, object_path);
}

}  // namespace tessik
