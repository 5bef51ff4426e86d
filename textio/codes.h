// The codes of every failure the text layer raises, and how a report names them.
//
// A failure is a kind and a code: the end of a file (code -1); a system error, whose code is the
// error number the system gave; or a failure of the text layer's own, codes 100 ... 132, each
// with a fixed message.
#pragma once

#include <cstdint>

namespace textio {

// Status and character value for the end of a stream.
inline constexpr int kEndOfFile = -1;

inline constexpr int kFirstOwnCode = 100;
inline constexpr int kLastOwnCode = 132;

// The own codes the text layer raises.
inline constexpr int kBadFormat = 100;            // a layout that does not fit its items
inline constexpr int kBadUnitNumber = 101;        // a unit number outside 0 ... 99
inline constexpr int kFormattedNotAllowed = 102;  // a write on a unit that is not connected
inline constexpr int kNullFileName = 107;         // an open with a blank name
inline constexpr int kTruncationFailed = 111;     // the cut of a written file at its close
inline constexpr int kBadListInput = 112;         // a malformed free-form value
inline constexpr int kOutOfSpace = 113;           // memory exhausted
inline constexpr int kUnitNotConnected = 114;     // a read or a fixed-field write without a unit
inline constexpr int kBadVariableType = 117;      // an item of a kind the transfer cannot take
inline constexpr int kCantReadFile = 126;         // a unit that cannot be switched to reading
inline constexpr int kCantWriteFile = 127;        // a unit that cannot be switched to writing
inline constexpr int kRecursiveIo = 131;          // a transfer, open or close inside a transfer

// Message of an own code 100 ... 132; nullptr for any other code.
const char* own_code_message(int code);

struct Failure {
  enum class Kind : std::uint8_t { end_of_file, system_error, own_code };
  Kind kind = Kind::own_code;
  int code = 0;

  static constexpr Failure end_of_file() { return {Kind::end_of_file, kEndOfFile}; }
  static constexpr Failure system_error(int error_number) {
    return {Kind::system_error, error_number};
  }
  static constexpr Failure own(int code) { return {Kind::own_code, code}; }
  // A bare code read as a report's first line reads it: -1 the end of a file, 0 ... 99 a system
  // error number, anything else an own code (illegal outside 100 ... 132).
  static constexpr Failure from_code(int code) {
    if (code == kEndOfFile) return end_of_file();
    if (code >= 0 && code < kFirstOwnCode) return system_error(code);
    return own(code);
  }
};

}  // namespace textio
