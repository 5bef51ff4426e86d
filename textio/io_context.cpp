/*
 * Defines the text layer's one state object and the storage of the record being built. Each append
 * first goes through reserve, which moves the bytes to a larger heap block when needed; reset_io
 * releases that block along with the rest of the state.
 */
#include "textio/io_context.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "textio/failure_report.h"

namespace textio {

constinit IoContext g_io_context;

volatile std::sig_atomic_t g_report_under_way = 0;
volatile std::sig_atomic_t g_all_units_closed = 0;

void reset_io() {
  IoContext& io = g_io_context;
  io.state = IoState{};
  // Every unit back to its defaults; a read-ahead area, once allocated, stays with its unit.
  for (Unit& u : io.units) {
    unsigned char* const bytes = u.input.bytes;
    u = Unit{};
    u.input.bytes = bytes;
  }
  io.end_handled = false;
  io.error_handled = false;
  io.record.release();
  // Freed before the assignment below, which nulls the only pointer to it.
  std::free(io.list.text);
  io.list = ListRead{};
  io.walk = FieldWalk{};
  io.fast_reading = true;
  g_report_under_way = 0;
  g_all_units_closed = 0;
}

void RecordBuffer::release() {
  if (data_ != initial_) std::free(data_);
  data_ = initial_;
  capacity_ = sizeof initial_;
  size_ = 0;
}

void RecordBuffer::reserve(std::size_t needed) {
  if (needed <= capacity_) return;
  std::size_t capacity = 1024;
  // Ends strictly above the need: 401 gives 1024, but 1024 gives 2048.
  while (capacity <= needed) {
    if (capacity > SIZE_MAX / 2) report_fatal(Failure::own(kOutOfSpace), "malloc failure");
    capacity *= 2;
  }
  char* grown = static_cast<char*>(std::malloc(capacity));
  if (grown == nullptr) report_fatal(Failure::own(kOutOfSpace), "malloc failure");
  std::memcpy(grown, data_, size_);
  if (data_ != initial_) std::free(data_);
  data_ = grown;
  capacity_ = capacity;
}

// The source must lie outside this buffer, because growing may free the old block before the copy.
void RecordBuffer::append(const char* bytes, std::size_t n) {
  // Room for the characters, the line end and a terminating NUL.
  if (n > SIZE_MAX - size_ - 3) report_fatal(Failure::own(kOutOfSpace), "malloc failure");
  reserve(size_ + n + 3);
  std::memcpy(data_ + size_, bytes, n);
  size_ += n;
}

}  // namespace textio
