// Output files written whole, through a temporary file where they can be.
#include "output/file_output.h"

#include "context.h"
#include "platform/platform.h"

namespace tessik {

FileOutput::FileOutput(Context& ctx, const std::string& shown_name, std::string open_failure,
                       std::string write_failure)
    : ctx_(ctx), open_failure_(std::move(open_failure)), write_failure_(std::move(write_failure)) {
  std::string name = ctx.sources.on_disk(shown_name);
  if (!placed_.place(name, file_)) fail_open();
  // A successful place may still leave file_ null; the output is then opened directly under its
  // own name.
  if (!file_) file_ = platform::open_file(name, "wb");
  if (!file_) fail_open();
}

FileOutput::~FileOutput() {
  if (file_) std::fclose(file_);  // an error unwound past us
}

void FileOutput::write(const void* data, size_t length) {
  // An empty write is skipped, so data may be null when length is 0.
  if (length && std::fwrite(data, 1, length, file_) != length) fail_write();
}

void FileOutput::commit() {
  std::FILE* f = file_;
  // Cleared before anything can fail, so that the destructor does not close the stream a second
  // time; no write or second commit may follow.
  file_ = nullptr;
  bool ok = std::fflush(f) == 0 && !std::ferror(f);
  // fclose stands left of ok so that it runs even after a failed flush.
  ok = std::fclose(f) == 0 && ok;
  // After a failed flush or close, placed_.commit() is not reached, so incomplete output is never
  // given the final name.
  if (!ok || !placed_.commit()) fail_write();
}

void FileOutput::fail_open() { fatal_error(ctx_, with_unresolved_reason(open_failure_, placed_.placement())); }

void FileOutput::fail_write() { fatal_error(ctx_, write_failure_); }

void remove_output_file(Context& ctx, const std::string& name) {
  const std::string target = follow_links(ctx.sources.on_disk(name));
  if (platform::entry_info(target).is_regular()) platform::remove_file(target);
}

void write_text_file(Context& ctx, const std::string& name, std::string_view content, const char* what) {
  std::string failure = std::string("Cannot write ") + what + " '" + name + "'.";
  FileOutput out(ctx, name, failure, failure);
  out.write(content.data(), content.size());
  // Without this call the destructor would only close the stream, leaving the placement
  // uncommitted.
  out.commit();
}

}  // namespace tessik
