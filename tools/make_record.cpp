// make-record: writes a synthetic three-component ground-motion record in the record-file
// layout that spectra reads, for examples, tests and measurements.
//
// Model. Each component is Gaussian white noise passed through two second-order filters in
// cascade: a ground filter (resonance frequency fg, damping zg) that gives the spectrum the
// broad hump of motion on firm ground, and a high-pass filter (corner fc, damping zc) that takes
// out the very long periods so that ground velocity and displacement stay bounded. The ground
// frequency glides down linearly over the record, as later wave trains carry longer periods.
// The filters run for a warm-up time before the first sample, so the filtered noise is
// stationary when the record begins; it is then shaped by a time envelope: a quadratic build-up
// over the first 10 % of the record, a strong phase up to 40 %, and an exponential decay that
// reaches zero at the last sample. A baseline correction shaped like the envelope brings the
// ground velocity and displacement (trapezoidal integrals) back to zero at the last sample.
// Last, each component is scaled so that its largest absolute sample is its peak: the given
// peak for component 1, 0.85 of it for component 2 and 0.6 of it for component 3 (vertical).
//
// Output. Line 1 is the header "time,H1_<unit>,H2_<unit>,UP_<unit>"; then one line
// "t,a1,a2,a3" per sample k = 0, 1, ...: t is k times the interval, written exactly with the
// decimals of the interval as given (0.01 gives 0.00, 0.01, ..., 0.10, ...), and each
// acceleration is the shortest decimal that reads back to the same single-precision value, or
// that value rounded to a chosen number of significant digits. Every line ends with LF.
//
// The same options and seed give the same bytes. The random numbers come from the program's own
// generator, so they do not depend on the standard library; only the last bits of the
// platform's exp, log, sin and cos could tell two platforms apart.
#include <algorithm>
#include <array>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitWrite = 1;
constexpr long kMinSamples = 3;
constexpr long kMaxSamples = 1'000'000;
constexpr int kMaxDecimals = 9;
constexpr int kMaxStepDigits = 12;
constexpr std::size_t kMaxUnitLength = 12;
constexpr double kPi = 3.14159265358979323846;

constexpr const char* kUsage =
    "usage: make-record [options]\n"
    "Writes a synthetic three-component ground-motion record (header line, then\n"
    "\"t,a1,a2,a3\" per sample, LF line ends) to standard output or a file.\n"
    "  --dt S        sampling interval in seconds, a plain decimal such as 0.01 (default 0.01)\n"
    "  --samples N   number of samples, 3 ... 1000000 (default 2000)\n"
    "  --peak A      largest absolute acceleration of component 1, in the unit below\n"
    "                (default 0.3); component 2 peaks at 0.85 A, component 3 at 0.6 A\n"
    "  --unit U      unit label put in the header, e.g. g, gal, mps2 (default g);\n"
    "                letters, digits and _ . - ^ only, at most 12 characters\n"
    "  --seed N      seed of the random numbers, 0 ... 18446744073709551615 (default 1)\n"
    "  --digits D    significant digits of the accelerations, 1 ... 9; 0 writes the\n"
    "                shortest text that reads back exactly (default 0)\n"
    "  --output F    write to file F instead of standard output\n"
    "  --help        print this text\n";

// The sampling interval as typed, held as an integer count of decimal units so that every
// sample time k * dt is written exactly: "0.005" is 5 units of 10^-3.
struct DecimalStep {
  std::uint64_t units = 0;
  int decimals = 0;
  double seconds = 0;
};

struct Options {
  DecimalStep step{1, 2, 0.01};
  long samples = 2000;
  double peak = 0.3;
  std::string unit = "g";
  std::uint64_t seed = 1;
  int digits = 0;
  std::string output;  // empty: standard output
};

// Shape of one component: ground filter frequency from fg_start at the first sample to fg_end
// at the last (Hz), its damping, the high-pass corner (Hz) and damping, and the component's
// peak as a fraction of the given one.
struct ComponentModel {
  double fg_start;
  double fg_end;
  double zg;
  double fc;
  double zc;
  double peak_ratio;
  const char* prefix;
};

constexpr std::array<ComponentModel, 3> kComponents{{
    {3.0, 1.5, 0.60, 0.30, 0.70, 1.00, "H1_"},
    {2.5, 1.2, 0.60, 0.30, 0.70, 0.85, "H2_"},
    {7.0, 4.0, 0.50, 0.50, 0.70, 0.60, "UP_"},
}};

constexpr double kWarmUpSeconds = 10.0;
constexpr double kMaxSubstep = 0.001;  // seconds; keeps the filter integration accurate
constexpr double kBuildUpEnd = 0.10;   // fractions of the record's length
constexpr double kStrongEnd = 0.40;
constexpr double kDecayRate = 3.0;     // e-foldings over the decay phase

void print_error(std::string_view message) {
  std::string line = "make-record: ";
  line.append(message);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// --- Option parsing ------------------------------------------------------------------------

// Accepts a plain decimal ("0.01", ".005", "2", "0.010") greater than zero and at most 10,
// with at most 9 decimals after trailing zeros are dropped.
std::optional<DecimalStep> parse_step(std::string_view text) {
  std::string digits;
  int decimals = 0;
  bool point = false;
  for (char c : text) {
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      digits.push_back(c);
      if (point) ++decimals;
    } else {
      return std::nullopt;
    }
  }
  if (digits.empty()) return std::nullopt;
  while (decimals > 0 && digits.back() == '0') {
    digits.pop_back();
    --decimals;
  }
  std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos || decimals > kMaxDecimals) return std::nullopt;
  digits.erase(0, first);
  if (digits.size() > static_cast<std::size_t>(kMaxStepDigits)) return std::nullopt;
  DecimalStep step;
  step.decimals = decimals;
  std::from_chars(digits.data(), digits.data() + digits.size(), step.units);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), step.seconds,
                                   std::chars_format::fixed);
  if (ec != std::errc() || end != text.data() + text.size() || step.seconds > 10.0) {
    return std::nullopt;
  }
  return step;
}

template <typename Integer>
std::optional<Integer> parse_integer(std::string_view text) {
  Integer value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> parse_peak(std::string_view text) {
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  float stored = static_cast<float>(value);
  if (!(value > 0) || !std::isfinite(stored) || stored == 0) return std::nullopt;
  return value;
}

// A unit label becomes part of three header items, which the record reader splits at blanks,
// commas and slashes and treats specially when they start with a quote: only plain characters.
bool valid_unit(std::string_view unit) {
  if (unit.empty() || unit.size() > kMaxUnitLength) return false;
  return std::all_of(unit.begin(), unit.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '.' || c == '-' || c == '^';
  });
}

// Fills `options` from the command line. Returns 0 to go on, or the exit status to end with
// (after printing the usage or an error).
int parse_options(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fwrite(kUsage, 1, std::strlen(kUsage), stdout);
      return -1;
    }
    std::string_view name = arg;
    std::optional<std::string_view> value;
    if (std::size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    static constexpr std::array<std::string_view, 7> kNames{
        "--dt", "--samples", "--peak", "--unit", "--seed", "--digits", "--output"};
    if (std::find(kNames.begin(), kNames.end(), name) == kNames.end()) {
      print_error("unknown option '" + std::string(arg) + "' (--help lists the options)");
      return kExitUsage;
    }
    if (!value) {
      if (i + 1 >= argc) {
        print_error("option " + std::string(name) + " needs a value");
        return kExitUsage;
      }
      value = argv[++i];
    }
    const std::string shown = std::string(name) + " '" + std::string(*value) + "'";
    if (name == "--dt") {
      auto step = parse_step(*value);
      if (!step) {
        print_error("bad interval " + shown +
                    ": a plain decimal above 0, at most 10, with at most 9 decimals");
        return kExitUsage;
      }
      options.step = *step;
    } else if (name == "--samples") {
      auto n = parse_integer<long>(*value);
      if (!n || *n < kMinSamples || *n > kMaxSamples) {
        print_error("bad sample count " + shown + ": a whole number from 3 to 1000000");
        return kExitUsage;
      }
      options.samples = *n;
    } else if (name == "--peak") {
      auto peak = parse_peak(*value);
      if (!peak) {
        print_error("bad peak " + shown + ": a number above 0 within the single-precision range");
        return kExitUsage;
      }
      options.peak = *peak;
    } else if (name == "--unit") {
      if (!valid_unit(*value)) {
        print_error("bad unit label " + shown +
                    ": 1 to 12 letters, digits or _ . - ^ (no blanks, commas, slashes, quotes)");
        return kExitUsage;
      }
      options.unit = std::string(*value);
    } else if (name == "--seed") {
      auto seed = parse_integer<std::uint64_t>(*value);
      if (!seed) {
        print_error("bad seed " + shown + ": a whole number from 0 to 18446744073709551615");
        return kExitUsage;
      }
      options.seed = *seed;
    } else if (name == "--digits") {
      auto digits = parse_integer<int>(*value);
      if (!digits || *digits < 0 || *digits > 9) {
        print_error("bad digit count " + shown + ": 0 to 9");
        return kExitUsage;
      }
      options.digits = *digits;
    } else {
      if (value->empty()) {
        print_error("option --output needs a file name");
        return kExitUsage;
      }
      options.output = std::string(*value);
    }
  }
  return 0;
}

// --- Random numbers ------------------------------------------------------------------------

// Steps a 64-bit counter and scrambles it into a well-mixed word.
std::uint64_t mix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// A 256-bit xor-shift-rotate generator, seeded through the 64-bit mixer above, one independent
// stream per component. Standard normal deviates come in pairs from two uniform numbers: radius
// sqrt(-2 ln u1), angle 2 pi u2.
class NoiseSource {
 public:
  NoiseSource(std::uint64_t seed, std::uint64_t stream) {
    std::uint64_t mix = seed ^ (0xD1B54A32D192ED03ull * (stream + 1));
    for (auto& word : s_) word = mix64(mix);
  }

  double normal() {
    if (has_spare_) {
      has_spare_ = false;
      return spare_;
    }
    // u1 in (0, 1], u2 in [0, 1), each from the top 53 bits.
    double u1 = static_cast<double>((next() >> 11) + 1) * 0x1.0p-53;
    double u2 = static_cast<double>(next() >> 11) * 0x1.0p-53;
    double radius = std::sqrt(-2.0 * std::log(u1));
    spare_ = radius * std::sin(2.0 * kPi * u2);
    has_spare_ = true;
    return radius * std::cos(2.0 * kPi * u2);
  }

 private:
  static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

  std::uint64_t next() {
    const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
  }

  std::array<std::uint64_t, 4> s_{};
  double spare_ = 0;
  bool has_spare_ = false;
};

// --- Ground motion model -------------------------------------------------------------------

// State of the two filters: ground filter displacement and velocity, high-pass filter
// displacement and velocity.
using FilterState = std::array<double, 4>;

struct FilterParameters {
  double wg, zg, wc, zc;
};

// Ground acceleration the filter cascade puts out for a state and a noise input: the relative
// acceleration of the high-pass oscillator driven by the absolute acceleration of the ground
// oscillator.
double filter_output(const FilterState& s, const FilterParameters& p, double noise,
                     FilterState* derivative) {
  const double ground = -(2.0 * p.zg * p.wg * s[1] + p.wg * p.wg * s[0]);
  const double ground_relative = -noise + ground;
  const double output = -ground - 2.0 * p.zc * p.wc * s[3] - p.wc * p.wc * s[2];
  if (derivative) *derivative = {s[1], ground_relative, s[3], output};
  return output;
}

// Time envelope of the record, 0 at the first and the last sample, 1 during the strong phase.
double envelope(double t, double duration) {
  const double build_up_end = kBuildUpEnd * duration;
  const double strong_end = kStrongEnd * duration;
  if (t <= 0) return 0;
  if (t < build_up_end) return (t / build_up_end) * (t / build_up_end);
  if (t <= strong_end) return 1;
  if (t >= duration) return 0;
  const double floor = std::exp(-kDecayRate);
  const double decay = std::exp(-kDecayRate * (t - strong_end) / (duration - strong_end));
  return (decay - floor) / (1.0 - floor);
}

// Velocity and displacement at the last sample, by the trapezoidal rule from rest.
std::array<double, 2> end_velocity_displacement(const std::vector<double>& a, double dt) {
  double v = 0, d = 0;
  for (std::size_t k = 1; k < a.size(); ++k) {
    const double v_next = v + 0.5 * dt * (a[k - 1] + a[k]);
    d += 0.5 * dt * (v + v_next);
    v = v_next;
  }
  return {v, d};
}

// One component's samples, in double precision, before the scaling to its peak.
std::vector<double> simulate_component(const ComponentModel& model, const Options& options,
                                       NoiseSource& noise) {
  const double dt = options.step.seconds;
  const long n = options.samples;
  const double duration = static_cast<double>(n - 1) * dt;
  const int substeps = std::max(1, static_cast<int>(std::ceil(dt / kMaxSubstep)));
  const double h = dt / substeps;
  const long warm_up = static_cast<long>(std::ceil(kWarmUpSeconds / dt));

  auto parameters_at = [&](double t) {
    const double fraction = std::clamp(t / duration, 0.0, 1.0);
    const double fg = model.fg_start + (model.fg_end - model.fg_start) * fraction;
    return FilterParameters{2.0 * kPi * fg, model.zg, 2.0 * kPi * model.fc, model.zc};
  };

  std::vector<double> samples(static_cast<std::size_t>(n));
  FilterState state{};
  double noise_now = noise.normal();
  for (long k = -warm_up; k < n; ++k) {
    const double t = static_cast<double>(k) * dt;
    if (k >= 0) {
      samples[static_cast<std::size_t>(k)] =
          filter_output(state, parameters_at(t), noise_now, nullptr) * envelope(t, duration);
    }
    if (k == n - 1) break;
    // Classical fourth-order explicit steps over the interval, the noise varying linearly across it.
    const double noise_next = noise.normal();
    for (int sub = 0; sub < substeps; ++sub) {
      const double t0 = t + sub * h;
      auto input = [&](double at) { return noise_now + (noise_next - noise_now) * ((at - t) / dt); };
      auto slope = [&](const FilterState& s, double at) {
        FilterState d{};
        filter_output(s, parameters_at(at), input(at), &d);
        return d;
      };
      auto step = [&](const FilterState& d, double factor) {
        FilterState s = state;
        for (int i = 0; i < 4; ++i) s[i] += factor * d[i];
        return s;
      };
      const FilterState k1 = slope(state, t0);
      const FilterState k2 = slope(step(k1, 0.5 * h), t0 + 0.5 * h);
      const FilterState k3 = slope(step(k2, 0.5 * h), t0 + 0.5 * h);
      const FilterState k4 = slope(step(k3, h), t0 + h);
      for (int i = 0; i < 4; ++i) state[i] += h / 6.0 * (k1[i] + 2.0 * k2[i] + 2.0 * k3[i] + k4[i]);
    }
    noise_now = noise_next;
  }

  // Baseline: subtract c0 * envelope + c1 * envelope * t / duration, with c0 and c1 chosen so
  // that velocity and displacement end at zero.
  std::vector<double> b0(samples.size()), b1(samples.size());
  for (std::size_t k = 0; k < samples.size(); ++k) {
    const double t = static_cast<double>(k) * dt;
    b0[k] = envelope(t, duration);
    b1[k] = b0[k] * t / duration;
  }
  const auto [va, da] = end_velocity_displacement(samples, dt);
  const auto [v0, d0] = end_velocity_displacement(b0, dt);
  const auto [v1, d1] = end_velocity_displacement(b1, dt);
  const double det = v0 * d1 - v1 * d0;
  if (std::fabs(det) > 1e-9 * (std::fabs(v0 * d1) + std::fabs(v1 * d0))) {
    const double c0 = (va * d1 - v1 * da) / det;
    const double c1 = (v0 * da - va * d0) / det;
    for (std::size_t k = 0; k < samples.size(); ++k) samples[k] -= c0 * b0[k] + c1 * b1[k];
  }
  return samples;
}

// Scales the samples so the largest magnitude is `peak` and rounds them to single precision.
// A component that is zero throughout stays zero.
std::vector<float> scale_to_peak(const std::vector<double>& samples, double peak) {
  double largest = 0;
  for (double a : samples) largest = std::max(largest, std::fabs(a));
  std::vector<float> scaled(samples.size(), 0.0f);
  if (largest == 0) return scaled;
  const float limit = static_cast<float>(peak);
  for (std::size_t k = 0; k < samples.size(); ++k) {
    float value = std::fabs(samples[k]) == largest
                      ? std::copysign(limit, static_cast<float>(samples[k]))
                      : static_cast<float>(samples[k] * (peak / largest));
    scaled[k] = std::clamp(value, -limit, limit);
  }
  return scaled;
}

// --- Output --------------------------------------------------------------------------------

void append_time(std::string& line, const DecimalStep& step, long k) {
  const std::uint64_t value = step.units * static_cast<std::uint64_t>(k);
  std::uint64_t scale = 1;
  for (int i = 0; i < step.decimals; ++i) scale *= 10;
  char buffer[24];
  auto whole = std::to_chars(buffer, buffer + sizeof buffer, value / scale);
  line.append(buffer, whole.ptr);
  if (step.decimals == 0) return;
  line.push_back('.');
  auto fraction = std::to_chars(buffer, buffer + sizeof buffer, value % scale);
  line.append(static_cast<std::size_t>(step.decimals - (fraction.ptr - buffer)), '0');
  line.append(buffer, fraction.ptr);
}

void append_acceleration(std::string& line, float value, int digits) {
  if (value == 0) {
    line.push_back('0');  // never "-0"
    return;
  }
  char buffer[48];
  auto result = digits == 0
                    ? std::to_chars(buffer, buffer + sizeof buffer, value)
                    : std::to_chars(buffer, buffer + sizeof buffer, value,
                                    std::chars_format::general, digits);
  line.append(buffer, result.ptr);
}

// Writes the whole record to `out`. Returns false when the stream failed.
bool write_record(std::FILE* out, const Options& options,
                  const std::array<std::vector<float>, 3>& components) {
  std::string text = "time";
  for (const auto& model : kComponents) {
    text.push_back(',');
    text.append(model.prefix);
    text.append(options.unit);
  }
  text.push_back('\n');
  constexpr std::size_t kChunk = 1 << 16;
  for (long k = 0; k < options.samples; ++k) {
    append_time(text, options.step, k);
    for (const auto& component : components) {
      text.push_back(',');
      append_acceleration(text, component[static_cast<std::size_t>(k)], options.digits);
    }
    text.push_back('\n');
    if (text.size() >= kChunk) {
      if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) return false;
      text.clear();
    }
  }
  if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) return false;
  return std::fflush(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (int status = parse_options(argc, argv, options); status != 0) {
    return status < 0 ? 0 : status;
  }

  std::array<std::vector<float>, 3> components;
  for (std::size_t c = 0; c < kComponents.size(); ++c) {
    NoiseSource noise(options.seed, c);
    components[c] = scale_to_peak(simulate_component(kComponents[c], options, noise),
                                  options.peak * kComponents[c].peak_ratio);
  }

  if (options.output.empty()) {
    if (!write_record(stdout, options, components)) {
      print_error(std::string("cannot write standard output: ") + std::strerror(errno));
      return kExitWrite;
    }
    return 0;
  }
  std::FILE* out = std::fopen(options.output.c_str(), "wb");
  if (!out) {
    print_error("cannot create '" + options.output + "': " + std::strerror(errno));
    return kExitWrite;
  }
  bool written = write_record(out, options, components);
  int error = errno;
  if (std::fclose(out) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) {
    // A partial record is removed, but only a regular file: the name may be a device.
    std::error_code ignored;
    if (std::filesystem::is_regular_file(options.output, ignored)) {
      std::filesystem::remove(options.output, ignored);
    }
    print_error("cannot write '" + options.output + "': " + std::strerror(error));
    return kExitWrite;
  }
  return 0;
}
