// The files a run reads, kept by identity so that the outputs written after
// the passes can be checked against them.
#include <sys/stat.h>

#include <algorithm>

#include "context.h"

namespace tessik {

namespace {

void note_identity(Context& ctx, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return;
  std::vector<FileIdentity>& files = ctx.input.files_read;
  // Every pass opens the same files again; each is noted once.
  FileIdentity id{st.st_dev, st.st_ino};
  if (std::find(files.begin(), files.end(), id) == files.end()) files.push_back(id);
}

}  // namespace

void note_input_file(Context& ctx, int fd) {
  struct stat st;
  if (fstat(fd, &st) == 0) note_identity(ctx, st);
}

void note_input_path(Context& ctx, const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) note_identity(ctx, st);
}

bool is_input_file(const Context& ctx, const struct stat& st) {
  const std::vector<FileIdentity>& files = ctx.input.files_read;
  return S_ISREG(st.st_mode) &&
         std::find(files.begin(), files.end(), FileIdentity{st.st_dev, st.st_ino}) != files.end();
}

}  // namespace tessik
