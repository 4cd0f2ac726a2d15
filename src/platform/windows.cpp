// The platform layer on Windows: the wide-character API throughout, so
// that UTF-8 names reach the file system as typed.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <malloc.h>
#include <shellapi.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cwchar>

#include "platform/gzip.h"
#include "platform/platform.h"

namespace tessik::platform {

namespace {

bool starts_with_drive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

}  // namespace

bool is_absolute(std::string_view path) {
  if (path.empty()) return false;
  if (path[0] == '/' || path[0] == '\\') return true;
  return path.size() >= 2 && path[1] == ':';  // a drive letter, with or without a folder
}

size_t last_separator(std::string_view path) { return path.find_last_of("/\\:"); }

bool is_separator(char c) { return c == '/' || c == '\\'; }

namespace {

std::wstring utf16(const std::string& text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring w(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), w.data(), n);
  return w;
}

// A file name for the wide-character calls.  One too long for the classic
// limit of 260 characters is made absolute and given the "\\?\" prefix,
// under which the system takes names of any length.
std::wstring wide(const std::string& path) {
  std::wstring w = utf16(path);
  if (w.size() < MAX_PATH - 12 || w.rfind(L"\\\\", 0) == 0) return w;
  DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return w;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
  full.resize(n);
  return L"\\\\?\\" + full;
}

std::string narrow(const wchar_t* text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string s(size_t(n - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, s.data(), n, nullptr, nullptr);
  return s;
}

// The reason of the last failed call, as errno says it elsewhere.
void set_errno_from_system() {
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH: errno = ENOENT; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: errno = EACCES; break;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: errno = EEXIST; break;
    case ERROR_FILENAME_EXCED_RANGE: errno = ENAMETOOLONG; break;
    case ERROR_INVALID_NAME: errno = EINVAL; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
    case ERROR_NOT_SAME_DEVICE: errno = EXDEV; break;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION: errno = ENOSYS; break;
    default: errno = EIO; break;
  }
}

// Seconds since 1970 of a file time (100 ns steps since 1601).
int64_t unix_seconds(const FILETIME& t) {
  const uint64_t ticks = uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime;
  return int64_t(ticks / 10000000) - 11644473600LL;
}

FileInfo info_of(HANDLE h) {
  FileInfo info;
  if (GetFileType(h) != FILE_TYPE_DISK) {
    info.kind = FileKind::Other;  // a console, a pipe, NUL
    return info;
  }
  BY_HANDLE_FILE_INFORMATION bi;
  if (!GetFileInformationByHandle(h, &bi)) {
    info.kind = FileKind::Other;
    return info;
  }
  info.kind = bi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? FileKind::Folder : FileKind::Regular;
  info.id = {bi.dwVolumeSerialNumber, uint64_t(bi.nFileIndexHigh) << 32 | bi.nFileIndexLow};
  info.size = uint64_t(bi.nFileSizeHigh) << 32 | bi.nFileSizeLow;
  info.mtime = unix_seconds(bi.ftLastWriteTime);
  info.mode = bi.dwFileAttributes & FILE_ATTRIBUTE_READONLY ? 0444 : 0666;
  return info;
}

FileInfo info_at(const std::string& path, DWORD flags) {
  // No access asked for: the attributes of a file another program holds
  // open, or locks, can still be read.
  HANDLE h = CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    set_errno_from_system();
    return {};
  }
  FileInfo info = info_of(h);
  CloseHandle(h);
  return info;
}

HANDLE handle_of(std::FILE* f) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f))); }

// A stream over a file opened with every sharing allowed: another run may
// read it, and replace or remove its name, while it is open (as on POSIX
// systems).  `mode` is "r", "w", "r+" or "w+", with or without "b".
std::FILE* open_shared(const std::string& path, const char* mode, DWORD creation) {
  const bool update = std::string_view(mode).find('+') != std::string_view::npos;
  const bool reads = mode[0] == 'r' || update;
  const bool writes = mode[0] == 'w' || update;
  // A folder opens for reading, as on POSIX systems (every read of it fails).
  HANDLE h = CreateFileW(wide(path).c_str(), (reads ? GENERIC_READ : 0) | (writes ? GENERIC_WRITE : 0),
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, creation,
                         writes ? FILE_ATTRIBUTE_NORMAL : FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    set_errno_from_system();
    return nullptr;
  }
  const int access = reads && writes ? _O_RDWR : writes ? _O_WRONLY : _O_RDONLY;
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), access | _O_BINARY);
  std::FILE* f = fd < 0 ? nullptr : _fdopen(fd, update ? (mode[0] == 'r' ? "r+b" : "w+b") : mode[0] == 'r' ? "rb" : "wb");
  if (f) return f;
  const int error = errno;
  if (fd >= 0)
    _close(fd);
  else
    CloseHandle(h);
  if (creation == CREATE_NEW) DeleteFileW(wide(path).c_str());  // made here, for nothing
  errno = error;
  return nullptr;
}

}  // namespace

FileInfo file_info(const std::string& path) { return info_at(path, 0); }

FileInfo entry_info(const std::string& path) { return info_at(path, FILE_FLAG_OPEN_REPARSE_POINT); }

FileInfo stream_info(std::FILE* f) {
  HANDLE h = handle_of(f);
  return h == INVALID_HANDLE_VALUE ? FileInfo{} : info_of(h);
}

bool may_write(const std::string& path) {
  DWORD attributes = GetFileAttributesW(wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_READONLY);
}

// The system follows a symbolic link itself when the file is opened or
// replaced; the name is kept as written.
bool read_link(const std::string&, std::string&) { return false; }

std::FILE* open_file(const std::string& path, const char* mode) {
  return open_shared(path, mode, mode[0] == 'w' ? CREATE_ALWAYS : OPEN_EXISTING);
}

// The new file has no attributes to take from `like`: one that could not
// be written was refused before.
std::FILE* create_new_file(const std::string& path, const char* mode, const FileInfo*) {
  std::FILE* f = open_shared(path, mode, CREATE_NEW);
  // The system's reason for a name longer than a folder entry may be
  // varies (not found, an invalid name); it is told as elsewhere.
  const size_t separator = last_separator(path);
  const std::string leaf = separator == std::string::npos ? path : path.substr(separator + 1);
  if (!f && errno != EEXIST && utf16(leaf).size() > 255) errno = ENAMETOOLONG;
  return f;
}

bool replace_file(const std::string& from, const std::string& to) {
  if (MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  set_errno_from_system();
  return false;
}

bool add_name(const std::string& from, const std::string& to) {
  const std::wstring source = wide(from), target = wide(to);
  if (CreateHardLinkW(target.c_str(), source.c_str(), nullptr)) return true;
  set_errno_from_system();
  if (errno == EEXIST) return false;
  // A file system without hard links: the move fails when the name is taken.
  if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
  set_errno_from_system();
  return false;
}

bool remove_file(const std::string& path) {
  if (DeleteFileW(wide(path).c_str())) return true;
  set_errno_from_system();
  return false;
}

void remove_file_now(const char* path) {
  wchar_t name[MAX_PATH + 1];
  if (MultiByteToWideChar(CP_UTF8, 0, path, -1, name, MAX_PATH + 1) > 0) DeleteFileW(name);
}

unsigned long process_id() { return GetCurrentProcessId(); }

LockResult try_lock(std::FILE* f) {
  HANDLE h = handle_of(f);
  if (h == INVALID_HANDLE_VALUE) return LockResult::NotSupported;
  OVERLAPPED whole{};
  if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole))
    return LockResult::Taken;
  DWORD error = GetLastError();
  return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? LockResult::Busy : LockResult::NotSupported;
}

size_t page_size() {
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  return si.dwPageSize;
}

void* map_memory(size_t bytes) { return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE); }

void release_memory(void*, void* p, size_t bytes) { VirtualFree(p, bytes, MEM_DECOMMIT); }

void unmap_memory(void* base, size_t, size_t) { VirtualFree(base, 0, MEM_RELEASE); }

void* allocate_aligned(size_t alignment, size_t bytes) { return _aligned_malloc(bytes, alignment); }

void free_aligned(void* p) { _aligned_free(p); }

Arguments start_process(int, char**) {
  // No dialog box for a failed drive or a crash: a run in a build script
  // or CI fails with its status instead.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetConsoleOutputCP(CP_UTF8);
  // Messages and listings on the standard streams end their lines with LF,
  // byte for byte as elsewhere.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  Arguments args;
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 0; words && i < count; ++i) args.words.push_back(narrow(words[i]));
  LocalFree(words);
  for (std::string& w : args.words) args.pointers.push_back(w.data());
  args.pointers.push_back(nullptr);
  return args;
}

namespace {

void (*interruption_cleanup)() = nullptr;  // set once at the start

// Runs in a thread of its own; the process then ends as the event would
// have ended it.
BOOL WINAPI clean_up_on_console_event(DWORD) {
  if (interruption_cleanup) interruption_cleanup();
  return FALSE;
}

}  // namespace

void on_interruption(void (*cleanup)()) {
  interruption_cleanup = cleanup;
  SetConsoleCtrlHandler(clean_up_on_console_event, TRUE);
}

gzFile open_gzip(const std::string& path, const char* mode) { return gzopen_w(wide(path).c_str(), mode); }

gzFile gzip_over(std::FILE* f, const char* mode) {
  int fd = _dup(_fileno(f));
  std::fclose(f);
  if (fd < 0) return nullptr;
  gzFile gz = gzdopen(fd, mode);
  if (!gz) _close(fd);
  return gz;
}

std::FILE* open_discarding_stream() { return _wfopen(L"NUL", L"wb"); }

void return_free_memory() { _heapmin(); }

std::string path_of_uri_path(std::string uri_path) {
  if (uri_path.size() >= 3 && uri_path[0] == '/' && starts_with_drive(std::string_view(uri_path).substr(1)))
    uri_path.erase(0, 1);
  std::replace(uri_path.begin(), uri_path.end(), '/', '\\');
  return uri_path;
}

std::string uri_path_of(std::string_view path) {
  std::string uri_path = starts_with_drive(path) ? "/" + std::string(path) : std::string(path);
  std::replace(uri_path.begin(), uri_path.end(), '\\', '/');
  return uri_path;
}

}  // namespace tessik::platform
