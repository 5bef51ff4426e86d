// Drives the unit layer and the failure reports from the command line, one operation per
// argument, through the program's real entry (signal handlers, units, exit hook):
//
//   open:NAME        open unit 11 on NAME (given as a 30-character blank-filled name when shorter)
//   write:TEXT       one record of TEXT on unit 11, as a free-form write makes it
//   read             read unit 11 to its end and copy it to standard output
//   close            close unit 11
//   report:CODE:CTX  the fatal report for CODE and context CTX
//   nested           a fatal report during which a second one is requested
//   raise:SIG        send the process signal number SIG
//   pause            print "ready" and wait for a signal
//   divide           divide by zero and print "inf" when no signal came
//   failcut          make the next cut of a file fail (EPERM)
//   failclose        make the next close of a file fail (EIO)
//   failwrite:ERRNO  make the next write to a file fail with error number ERRNO
//   extend:TEXT      append TEXT to unit 11's file through a descriptor of its own, as another
//                    writer of the file would
//
// Linked with --wrap=write, --wrap=ftruncate and --wrap=close so that `nested` can request its
// second report while the first one is being written, and the writes, the cut and the close
// can fail.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "run/program.h"
#include "textio/failure_report.h"
#include "textio/units.h"

namespace {

std::vector<std::string> g_operations;
volatile bool g_nest_on_state_line = false;
volatile bool g_fail_cut = false;
volatile bool g_fail_close = false;
volatile int g_fail_write = 0;  // errno of the next failing write to a file, 0: none

void say(const char* text) { (void)!::write(STDOUT_FILENO, text, std::strlen(text)); }

constexpr int kFileUnit = run::kFileUnit;

// A free-form transfer on the file unit, as the readers and writers begin one.
void begin_transfer(bool reading, const char* switch_context) {
  textio::TransferSpec spec;
  spec.format = textio::kListIo;
  spec.reading = reading;
  spec.unit_context = "startio";
  spec.unconnected_code = textio::kUnitNotConnected;
  spec.unconnected_context = "startio";
  spec.switch_context = switch_context;
  textio::begin_transfer(kFileUnit, spec);
}

void run_operations() {
  using namespace textio;
  for (const std::string& op : g_operations) {
    if (op.rfind("open:", 0) == 0) {
      std::string name = op.substr(5);
      if (name.size() < 30) name.resize(30, ' ');
      open_unit(kFileUnit, name.data(), name.size(), false);
    } else if (op.rfind("write:", 0) == 0) {
      begin_transfer(false, "list output start");
      record_buffer().append(" ", 1);
      record_buffer().append(op.data() + 6, op.size() - 6);
      end_record(unit(kFileUnit));
      end_transfer();
    } else if (op == "read") {
      begin_transfer(true, "read start");
      std::string text;
      for (int c; (c = take_char(unit(kFileUnit))) != kEndOfFile;) text += static_cast<char>(c);
      end_transfer();
      say(text.c_str());
    } else if (op == "close") {
      close_unit(kFileUnit, false);
    } else if (op.rfind("report:", 0) == 0) {
      std::size_t colon = op.find(':', 7);
      report_fatal(Failure::from_code(std::atoi(op.substr(7, colon - 7).c_str())),
                   op.substr(colon + 1).c_str());
    } else if (op == "nested") {
      g_nest_on_state_line = true;
      report_fatal(Failure::own(kBadListInput), "invalid number");
    } else if (op.rfind("raise:", 0) == 0) {
      std::raise(std::atoi(op.c_str() + 6));
    } else if (op == "pause") {
      say("ready\n");
      for (;;) pause();
    } else if (op == "failcut") {
      g_fail_cut = true;
    } else if (op == "failclose") {
      g_fail_close = true;
    } else if (op.rfind("failwrite:", 0) == 0) {
      g_fail_write = std::atoi(op.c_str() + 10);
    } else if (op.rfind("extend:", 0) == 0) {
      const int fd = ::open(unit(kFileUnit).name, O_WRONLY | O_APPEND);
      if (fd < 0 || ::write(fd, op.data() + 7, op.size() - 7) < 0) std::abort();
      ::close(fd);
    } else if (op == "divide") {
      volatile float zero = 0.0f;
      volatile float result = 1.0f / zero;
      say(result > 1e38f ? "inf\n" : "finite\n");
    }
  }
  run::stop_run();
}

}  // namespace

extern "C" ssize_t __real_write(int fd, const void* bytes, std::size_t n);

// Every write of the program passes here; `nested` requests its second report as soon as the
// first one has begun its state lines.
extern "C" ssize_t __wrap_write(int fd, const void* bytes, std::size_t n) {
  if (g_fail_write != 0 && fd > STDERR_FILENO) {
    errno = g_fail_write;
    g_fail_write = 0;
    return -1;
  }
  if (g_nest_on_state_line && fd == STDERR_FILENO && n >= 8 &&
      std::memcmp(bytes, "apparent", 8) == 0) {
    g_nest_on_state_line = false;
    textio::report_fatal(textio::Failure::own(textio::kOutOfSpace), "no space");
  }
  return __real_write(fd, bytes, n);
}

extern "C" int __real_ftruncate(int fd, off_t length);
extern "C" int __wrap_ftruncate(int fd, off_t length) {
  if (g_fail_cut) {
    g_fail_cut = false;
    errno = EPERM;
    return -1;
  }
  return __real_ftruncate(fd, length);
}

// Only descriptors of opened files (above the console streams) fail.
extern "C" int __real_close(int fd);
extern "C" int __wrap_close(int fd) {
  if (g_fail_close && fd > STDERR_FILENO) {
    g_fail_close = false;
    __real_close(fd);
    errno = EIO;
    return -1;
  }
  return __real_close(fd);
}

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) g_operations.emplace_back(argv[i]);
  return run::run_program(argc, argv, run_operations);
}
