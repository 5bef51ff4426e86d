// A record made of the channels one file holds (formats/channels.h), in file order.
#pragma once

#include <string>
#include <vector>

#include "formats/channels.h"
#include "formats/record.h"

namespace formats {

// The record of the channels read from `file` in `format`: its components the channels in file
// order, or the ones `picked` names (1-based places in the file, in the order given; empty: all).
// The problem, for the file as a whole or at the line concerned, when more than three channels
// would make the record (naming them, and how to pick three), a place picked is not in the file
// or is picked twice, or the channels differ in step or unit. Channels of different lengths make
// components of different lengths.
base::Result<Record> record_of_channels(const std::string& file, Format format,
                                  std::vector<Channel>&& channels,
                                  const std::vector<int>& picked = {});

}  // namespace formats
