// Running the built binary on Windows: CreateProcessW with the child's
// standard streams in temporary files (or a pipe whose reader has gone).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <fcntl.h>
#include <io.h>
// winerror.h's macro would replace the diagnostics' constant of that name.
#undef SEVERITY_ERROR

#include <string>

#include "harness.h"

namespace tessik::test {

namespace fs = std::filesystem;

namespace {

std::wstring wide(const std::string& text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring w(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), w.data(), n);
  return w;
}

// One word of a command line as CommandLineToArgvW splits it again:
// quoted, with the backslashes before a quote (and before the closing
// quote) doubled.
void append_quoted(std::wstring& line, const std::wstring& word) {
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, L'\\');
  line += L'"';
}

HANDLE temporary_file(SECURITY_ATTRIBUTES& inherited) {
  wchar_t folder[MAX_PATH + 1], name[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, folder);
  GetTempFileNameW(folder, L"tsk", 0, name);
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

void close_all(std::initializer_list<HANDLE> handles) {
  for (HANDLE h : handles)
    if (h != INVALID_HANDLE_VALUE && h != nullptr) CloseHandle(h);
}

}  // namespace

std::FILE* temp_stream() {
  SECURITY_ATTRIBUTES not_inherited{sizeof not_inherited, nullptr, FALSE};
  HANDLE h = temporary_file(not_inherited);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return nullptr;
  }
  std::FILE* f = _fdopen(fd, "w+b");
  if (!f) _close(fd);
  return f;
}

// A stream's file as a handle the child inherits.
static HANDLE inherited_handle(std::FILE* f) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
  SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  return h;
}

StartedRun start_binary(const std::vector<std::string>& args, const fs::path& cwd, Streams streams) {
  StartedRun started;
  started.out = temp_stream();
  started.err = temp_stream();
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE pipe_reader = INVALID_HANDLE_VALUE, pipe_writer = INVALID_HANDLE_VALUE;
  HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0,
                             nullptr);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = input;
  start.hStdOutput = inherited_handle(started.out);
  start.hStdError = inherited_handle(started.err);
  if (streams == Streams::ClosedPipe && CreatePipe(&pipe_reader, &pipe_writer, &inherited, 0)) {
    CloseHandle(pipe_reader);
    start.hStdOutput = start.hStdError = pipe_writer;
  }
  // The program is found by its own name; the command line names it as
  // written, as argv[0] does elsewhere.
  const std::wstring program = fs::path(TESSIK_BINARY).make_preferred().wstring();
  std::wstring line;
  append_quoted(line, wide(TESSIK_BINARY));
  for (const std::string& a : args) {
    line += L' ';
    append_quoted(line, wide(a));
  }
  const std::wstring folder = fs::absolute(cwd).wstring();
  PROCESS_INFORMATION child{};
  // Under Wine a start among many at once can fail for a moment: it is
  // tried again, and a failure that stays is told in the run's messages.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                       folder.c_str(), &start, &child)) {
      started.process = child.hProcess;
      started.pid = int(child.dwProcessId);
      CloseHandle(child.hThread);
      break;
    }
    started.start_error = int(GetLastError());
    Sleep(100);
  }
  close_all({input, pipe_writer});
  return started;
}

RunResult finish_binary(StartedRun& started, int timeout_seconds) {
  RunResult r;
  if (HANDLE process = started.process) {
    const DWORD wait = timeout_seconds > 0 ? DWORD(timeout_seconds) * 1000 : INFINITE;
    if (WaitForSingleObject(process, wait) == WAIT_TIMEOUT) {
      TerminateProcess(process, 1);
      WaitForSingleObject(process, INFINITE);
      r.status = kTimedOut;
    } else {
      DWORD code = 0;
      GetExitCodeProcess(process, &code);
      r.status = int(code);
    }
    CloseHandle(process);
  }
  started.process = nullptr;
  started.pid = -1;
  r.out = read_stream(started.out);
  r.err = read_stream(started.err);
  if (r.status == -1) r.err += "(CreateProcessW failed: error " + std::to_string(started.start_error) + ")\n";
  std::fclose(started.out);
  std::fclose(started.err);
  started.out = started.err = nullptr;
  return r;
}

// Windows has no limit on the size of the files a process writes.
FileSizeLimit::FileSizeLimit(unsigned long long) {}
FileSizeLimit::~FileSizeLimit() {}

}  // namespace tessik::test
