/*
 * Turns one of the text layer's own codes into its fixed message by direct index into a constant
 * table. Nothing is allocated or formatted, so the pointer returned stays valid for the whole run
 * and must not be freed.
 */
#include "textio/codes.h"

namespace textio {
namespace {

// Position is meaning here: entry i belongs to code 100 + i, so an entry inserted or removed in
// the middle shifts every later message. An extra entry does not compile, but a missing one leaves
// a null at the end, which callers would take for an unknown code. Codes 109 and 114 share one
// text, so the message alone does not tell them apart.
constexpr const char* kMessages[kLastOwnCode - kFirstOwnCode + 1] = {
    "error in format",                         // 100
    "illegal unit number",                     // 101
    "formatted io not allowed",                // 102
    "unformatted io not allowed",              // 103
    "direct io not allowed",                   // 104
    "sequential io not allowed",               // 105
    "can't backspace file",                    // 106
    "null file name",                          // 107
    "can't stat file",                         // 108
    "unit not connected",                      // 109
    "off end of record",                       // 110
    "truncation failed in endfile",            // 111
    "incomprehensible list input",             // 112
    "out of free space",                       // 113
    "unit not connected",                      // 114
    "read unexpected character",               // 115
    "bad logical input field",                 // 116
    "bad variable type",                       // 117
    "bad namelist name",                       // 118
    "variable not in namelist",                // 119
    "no end record",                           // 120
    "variable count incorrect",                // 121
    "subscript for scalar variable",           // 122
    "invalid array section",                   // 123
    "substring out of bounds",                 // 124
    "subscript out of bounds",                 // 125
    "can't read file",                         // 126
    "can't write file",                        // 127
    "'new' file exists",                       // 128
    "can't append to file",                    // 129
    "non-positive record number",              // 130
    "I/O started while already doing I/O",     // 131
    "Temporary file name (TMPDIR?) too long",  // 132
};

}  // namespace

const char* own_code_message(int code) {
  if (code < kFirstOwnCode || code > kLastOwnCode) return nullptr;
  // Code 126 gives index 26, "can't read file".
  return kMessages[code - kFirstOwnCode];
}

}  // namespace textio
