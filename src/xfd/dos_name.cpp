// DOS 2 file names: the name a host path gives, and the names a user may
// ask for.
#include <cctype>

#include "util/text.h"
#include "xfd/disk.h"
#include "xfd/xfd.h"

namespace tessik {

// Cuts rather than refuses: "out/longfilename.tar.gz" gives "LONGFILETAR". Characters are not
// checked, so the result may be a name that parse_dos_name rejects.
std::string make_dos_name(const std::string& path) {
  size_t start = path.find_last_of("\\/");
  start = start == std::string::npos ? 0 : start + 1;
  std::string name(xfd::DOS_NAME_LENGTH, ' ');
  // Moves `from` on to the dot or the end even past the limit, so the extension is found after a
  // base that was cut.
  auto put = [&](size_t& from, size_t position, size_t limit) {
    for (size_t n = 0; from < path.size() && path[from] != '.'; ++from, ++n) {
      if (n < limit) name[position + n] = to_upper(path[from]);
    }
  };
  put(start, 0, 8);
  if (start < path.size()) put(++start, 8, 3);
  return name;
}

namespace {

// Up to `limit` letters or digits, upper-cased into `out`; false otherwise.
bool put_part(std::string_view part, size_t limit, char* out) {
  // Checked before anything is stored, so a long part cannot run over the next field.
  if (part.size() > limit) return false;
  for (char c : part) {
    if (!is_letter(c) && !is_digit(c)) return false;
    *out++ = to_upper(c);
  }
  return true;
}

}  // namespace

std::optional<std::string> parse_dos_name(std::string_view text) {
  size_t dot = text.find('.');
  std::string_view base = text.substr(0, dot);
  std::string name(xfd::DOS_NAME_LENGTH, ' ');
  // The empty test must come before base[0] is read.
  if (base.empty() || !is_letter(base[0]) || !put_part(base, 8, &name[0]))
    return std::nullopt;
  if (dot == std::string_view::npos) return name;
  std::string_view extension = text.substr(dot + 1);
  // "NAME." is refused, and so is a second dot, which is neither letter nor digit.
  if (extension.empty() || !put_part(extension, 3, &name[8])) return std::nullopt;
  return name;
}

std::optional<Density> density_named(std::string_view text) {
  auto is = [&](const char* word) {
    // The size test guards both indexes; `word` must be lower case, as only the text is folded.
    return text.size() == 2 && std::tolower(static_cast<unsigned char>(text[0])) == word[0] &&
           std::tolower(static_cast<unsigned char>(text[1])) == word[1];
  };
  if (is("sd")) return Density::Single;
  if (is("ed")) return Density::Enhanced;
  if (is("dd")) return Density::Double;
  return std::nullopt;
}

}  // namespace tessik
