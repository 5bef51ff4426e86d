// A ground-motion record as the readers of the agencies' file formats give it: one to three
// acceleration components sampled at one step (each of its own length: an agency's components
// may differ by a few samples), with the source line of every sample, so that
// the checks and the tool that shows their problems can point at the file's own lines.
//
// Readers never print and never end the process: every failure comes back as a Problem value.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace formats {

// The file formats a record can come in.
enum class Format {
  automatic,  // not known yet: detect_format decides from the content (detect.h)
  program,    // this program's own record format (four titles, then time and three components),
              // read by the program's reader so that the spectra match the program's exactly
  at2,        // PEER NGA strong-motion file, one component per file
  knet,       // K-NET / KiK-net ASCII file, one component per file
  columns,    // numbers in columns: an optional time column and one to three components
  esm,        // ESM ASCII file, one component per file
  geonet,     // GeoNet V1A / V2A file, three components
  cosmos,     // COSMOS V1 / V2 file, one or several channels
  smc,        // USGS SMC file, one component
};

// The name of a format as options and messages write it (format_table.h): "automatic",
// "program" (the program's own format, Format::program), "at2", "knet", "columns", "esm", ...
std::string_view format_name(Format format);

// Reads a format name as format_name writes it, or a row's alias ("table" for "program").
// False for any other text (`format` untouched).
bool parse_format(std::string_view name, Format& format);

struct Component {
  std::string name;  // e.g. "NS", "H1_g", or the component field of a PEER header
  std::string file;  // the file it was read from
  std::vector<float> samples;
  std::vector<long> lines;  // the line of each sample, where they are not the record's
                            // sample_lines (a later channel of one file); empty: those
  std::vector<double> wide;  // the nearest double of each sample's text, when double numerics
                             // asks (ReadRequest::wide; the readers of text values); else empty

  // The samples in double: the nearest doubles of their texts where the reader gave them, else
  // the floats widened.
  std::vector<double> doubles() const;
};

struct Record {
  std::vector<std::string> files;  // the input files, in component order
  Format format = Format::automatic;
  std::string unit;  // "g", "m/s2", "cm/s2", "mm/s2" (channels.h), or "" when unknown
  float dt = 0;      // the time step the spectra use
  double stated_dt = 0;  // the step as the file states it, to the nearest double (double
                         // numerics use it); 0: none stated, the shortest decimal of dt stands
  // The step in double numerics: stated_dt, or the shortest decimal of dt where none is stated.
  double double_step() const;
  long dt_line = 0;  // the line of files[0] the step comes from; 0: not from a line
  std::vector<Component> components;  // 1 ... 3, each of its own length (one step for all)
  std::vector<float> time;            // the time column of files[0] when it has one (else empty)
  std::vector<long> sample_lines;     // the line of files[0] holding each sample of component 1
                                      // (non-decreasing)

  // The number of samples of the shortest component (0 when there is none).
  std::size_t shortest() const {
    std::size_t n = components.empty() ? 0 : components[0].samples.size();
    for (const Component& component : components) n = std::min(n, component.samples.size());
    return n;
  }
  // Whether every component holds as many samples as the first.
  bool one_length() const {
    for (const Component& component : components) {
      if (component.samples.size() != components[0].samples.size()) return false;
    }
    return true;
  }
};

}  // namespace formats
