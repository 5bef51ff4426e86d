// Runs a real process for end-to-end tests: given standard input bytes, captured standard
// output and error, the exit status or the signal that ended it, optionally bound by permission
// bits whoever runs the suite, and optionally signalled once a condition holds. Runs a piece of the test itself in a
// forked child the same way, for code that may end the process it runs in.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/permissions.h"

namespace testing_support {

struct ProcessResult {
  std::string out;
  std::string err;
  int exit_code = -1;  // -1 when a signal ended the process
  int signal = 0;      // the signal that ended it, 0 when it exited
};

struct ProcessOptions {
  std::string input;                  // written to standard input, which is then closed
  bool close_input = true;            // false: keep standard input open until the process ends
  std::filesystem::path cwd;          // empty: the test's own working directory
  bool bound_by_permissions = false;  // permission bits bind the process, even under root; the
                                      // test calls SKIP_UNLESS_PERMISSION_BITS_BIND() first
  // Polled while the process runs, with the standard output so far; when it returns true the
  // process is sent `signal_to_send` (once).
  std::function<bool(const std::string&)> send_signal_when;
  int signal_to_send = SIGINT;
  bool ignore_interrupt = false;      // start the process with SIGINT ignored
  long file_size_limit = -1;          // >= 0: the largest file the process may write (bytes);
                                      // SIGXFSZ stays at its default action (the process
                                      // itself must ignore it to see EFBIG instead)
  long address_space_limit = -1;      // >= 0: the process's address space limit (bytes)
  std::vector<int> closed_descriptors;  // closed in the child before it starts
  int descriptor_3 = -1;              // >= 0: this descriptor becomes the child's descriptor 3
  bool output_reader_gone = false;    // the reading end of standard output is closed at once
  bool one_processor = false;         // the process may run on one processor only (the first
                                      // of the test's own), so that work it shares among its
                                      // threads takes long enough to be caught midway
  int timeout_seconds = 120;
};

inline ProcessResult run_process(const std::vector<std::string>& argv,
                                 const ProcessOptions& options = {}) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) std::abort();
  pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
      close(fd);
    }
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGINT, options.ignore_interrupt ? SIG_IGN : SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGXFSZ, SIG_DFL);
    if (options.file_size_limit >= 0) {
      rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                   static_cast<rlim_t>(options.file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(124);
    }
    if (options.address_space_limit >= 0) {
      rlimit limit{static_cast<rlim_t>(options.address_space_limit),
                   static_cast<rlim_t>(options.address_space_limit)};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(124);
    }
    if (options.descriptor_3 >= 0 && dup2(options.descriptor_3, 3) != 3) _exit(123);
    if (options.one_processor) {
      cpu_set_t mine, one;
      CPU_ZERO(&one);
      if (sched_getaffinity(0, sizeof mine, &mine) != 0) _exit(122);
      for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &mine)) {
          CPU_SET(cpu, &one);
          break;
        }
      }
      if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(122);
    }
    for (int fd : options.closed_descriptors) close(fd);
    if (options.bound_by_permissions && !bind_permission_bits()) _exit(125);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  signal(SIGPIPE, SIG_IGN);
  bool out_open = true, err_open = true;
  if (options.output_reader_gone) {
    close(out_pipe[0]);
    out_open = false;
  }

  ProcessResult result;
  std::size_t input_done = 0;
  int in_fd = in_pipe[1];
  if (options.input.empty() && options.close_input) {
    close(in_fd);
    in_fd = -1;
  } else {
    fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  bool signalled = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  while (out_open || err_open) {
    if (!signalled && options.send_signal_when && options.send_signal_when(result.out)) {
      kill(pid, options.signal_to_send);
      signalled = true;
    }
    pollfd fds[3];
    int n = 0;
    if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
    if (err_open) fds[n++] = {err_pipe[0], POLLIN, 0};
    bool want_input = in_fd >= 0 && input_done < options.input.size();
    if (want_input) fds[n++] = {in_fd, POLLOUT, 0};
    poll(fds, static_cast<nfds_t>(n), 5);
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        ssize_t w = write(in_fd, options.input.data() + input_done,
                          options.input.size() - input_done);
        if (w > 0) input_done += static_cast<std::size_t>(w);
        if (w < 0 && errno != EAGAIN) input_done = options.input.size();
        continue;
      }
      char buffer[65536];
      ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
      if (r <= 0) {
        if (fds[i].fd == out_pipe[0]) out_open = false;
        else err_open = false;
        continue;
      }
      (fds[i].fd == out_pipe[0] ? result.out : result.err).append(buffer, static_cast<std::size_t>(r));
    }
    if (in_fd >= 0 && input_done >= options.input.size() && options.close_input) {
      close(in_fd);
      in_fd = -1;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
  }
  if (in_fd >= 0) close(in_fd);
  if (!options.output_reader_gone) close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

// A fresh folder for one test, removed with its contents when the test ends. It is open to
// everyone, as /tmp is, so that a process bound by permission bits may create files in it.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/spectra-test-XXXXXX";
    path_ = mkdtemp(pattern);
    chmod(path_.c_str(), 0777);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The names in `folder`, sorted; none when it does not exist.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code code;
  for (const auto& entry : std::filesystem::directory_iterator(folder, code)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct ChildOptions {
  std::string input;          // the child's standard input: a file holding these bytes
  bool bound_by_permissions = false;  // permission bits bind the child running `body`; the test
                                      // calls SKIP_UNLESS_PERMISSION_BITS_BIND() first
};

// Runs `body` in a forked child of the test process, with standard input from `options.input`
// and standard output and error captured. The child exits 0 when `body` returns; a body that
// ends the process otherwise shows in the exit code or the signal.
inline ProcessResult run_in_child(const std::function<void()>& body,
                                  const ChildOptions& options = {}) {
  TempDir dir;
  const std::string in_path = (dir / "in").string();
  const std::string out_path = (dir / "out").string();
  const std::string err_path = (dir / "err").string();
  write_file(in_path, options.input);
  const pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    const int in = open(in_path.c_str(), O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (int fd : {in, out, err}) close(fd);
    if (options.bound_by_permissions && !bind_permission_bits()) _exit(125);
    body();
    _exit(0);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ProcessResult result;
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace testing_support
