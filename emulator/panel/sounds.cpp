/*
 * Synthesises the built-in sound files, writes them into a sound folder without replacing any file
 * already there, and judges whether a file found there can be played by a browser. Waveform
 * helpers give a value in -1..1 for a time in seconds. Render samples them into 16-bit values at
 * kSoundSampleRate, and EncodeWav wraps those samples in a RIFF/WAVE header. BuiltinSounds builds
 * the set once. WriteSounds reports each name with SoundFileProblem, which reads at most the first
 * 64 KiB of a file and walks its RIFF chunks.
 */
#include "emulator/panel/sounds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "emulator/files/output_file.h"

namespace talvor {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Appends the low `bytes` bytes of value, least significant first, as RIFF stores numbers: 0x1234
// with 2 gives 0x34 then 0x12.
void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Clamping first keeps the cast inside int16 range. For example, 0.5 gives 16384 (16383.5 rounded
// away from zero), and 2.0 gives 32767.
int16_t ToSample(double v) {
  if (!(v > -1.0)) v = -1.0;  // also catches NaN
  if (v > 1.0) v = 1.0;
  return static_cast<int16_t>(std::lround(v * 32767.0));
}

// `seconds` of samples from `wave` (time in seconds -> -1..1).
std::vector<int16_t> Render(double seconds, const std::function<double(double)>& wave) {
  // The count is truncated, so 1.0 s gives 22050 samples. Sample i is taken at i / 22050 s.
  const int n = static_cast<int>(seconds * kSoundSampleRate);
  std::vector<int16_t> samples(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) samples[static_cast<size_t>(i)] = ToSample(wave(double(i) / kSoundSampleRate));
  return samples;
}

// A tone keyed on from `on_from` to `on_to`, with short ramps so the keying
// does not click.
double KeyedTone(double t, double hz, double on_from, double on_to) {
  // Each ramp lasts 3 ms, so 1.5 ms after on_from the envelope is 0.5. A window shorter than 6 ms
  // never reaches full level.
  constexpr double kRamp = 0.003;
  if (t < on_from || t >= on_to) return 0.0;
  double envelope = std::min({1.0, (t - on_from) / kRamp, (on_to - t) / kRamp});
  return 0.5 * envelope * std::sin(2 * kPi * hz * t);
}

// A bell-like strike: a decaying tone with two weaker overtones.
double Strike(double t, double hz) {
  // Negative time is silence, so a strike shifted to t - 0.45 starts there. The attack rises
  // linearly over 4 ms, and exp(-4t) leaves about 2% after one second.
  if (t < 0) return 0.0;
  double attack = std::min(1.0, t / 0.004);
  double body = std::sin(2 * kPi * hz * t) + 0.3 * std::sin(2 * kPi * 2 * hz * t) +
                0.1 * std::sin(2 * kPi * 3 * hz * t);
  return 0.4 * attack * std::exp(-4.0 * t) * body;
}

std::vector<SoundFile> MakeSounds() {
  std::vector<SoundFile> sounds;
  // Two strikes, high then low.
  sounds.push_back({"dingdong.wav", EncodeWav(Render(1.0, [](double t) {
                      return Strike(t, 659.26) + Strike(t - 0.45, 523.25);
                    }), kSoundSampleRate)});
  // Inner marker: 3000 Hz dots, six a second.
  sounds.push_back({"Innermk.wav", EncodeWav(Render(1.0, [](double t) {
                      // fmod restarts the pattern every 1/6 s, and the tone is keyed for the first
                      // half of each, 1/12 s.
                      return KeyedTone(std::fmod(t, 1.0 / 6), 3000, 0, 1.0 / 12);
                    }), kSoundSampleRate)});
  // Outer marker: 400 Hz dashes, two a second.
  sounds.push_back({"Outermk.wav", EncodeWav(Render(1.0, [](double t) {
                      // Each half second is keyed for 0.375 s and silent for the remaining 0.125
                      // s.
                      return KeyedTone(std::fmod(t, 0.5), 400, 0, 0.375);
                    }), kSoundSampleRate)});
  // Middle marker: 1300 Hz dot then dash, twice a second (units of 1/12 s:
  // dot 1, gap 1, dash 3, gap 1).
  sounds.push_back({"Middmk.wav", EncodeWav(Render(1.0, [](double t) {
                      constexpr double u = 1.0 / 12;
                      double p = std::fmod(t, 0.5);
                      // The dot runs from 0 to u and the dash from 2u to 5u. Silence then runs
                      // from 5u to 6u, which is 0.5 s.
                      return KeyedTone(p, 1300, 0, u) + KeyedTone(p, 1300, 2 * u, 5 * u);
                    }), kSoundSampleRate)});
  return sounds;
}

}  // namespace

std::vector<uint8_t> EncodeWav(const std::vector<int16_t>& samples, int sample_rate) {
  // Data takes 2 bytes a sample. The RIFF size counts all bytes after its own 8: 36 header bytes
  // plus the data. 22050 samples give 44100 data bytes and a 44144-byte file.
  const uint32_t data_bytes = static_cast<uint32_t>(samples.size() * 2);
  std::vector<uint8_t> out;
  out.reserve(44 + data_bytes);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  PutLe(out, 36 + data_bytes, 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PutLe(out, 16, 4);                                      // fmt chunk size
  PutLe(out, 1, 2);                                       // PCM
  PutLe(out, 1, 2);                                       // mono
  PutLe(out, static_cast<uint32_t>(sample_rate), 4);
  PutLe(out, static_cast<uint32_t>(sample_rate) * 2, 4);  // bytes a second
  PutLe(out, 2, 2);                                       // block align
  PutLe(out, 16, 2);                                      // bits a sample
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  PutLe(out, data_bytes, 4);
  // Going through uint16_t keeps a negative sample's two's-complement bits, so -1 is written FF
  // FF.
  for (int16_t s : samples) PutLe(out, static_cast<uint16_t>(s), 2);
  return out;
}

const std::vector<SoundFile>& BuiltinSounds() {
  // Initialised on the first call only; later calls return the same vector.
  static const std::vector<SoundFile> sounds = MakeSounds();
  return sounds;
}

std::vector<SoundFileStatus> WriteSounds(const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // An existing folder is no error; only a real failure throws.
  fs::create_directories(dir, ec);
  if (ec) throw std::runtime_error("cannot create sound folder " + dir + ": " + ec.message());
  std::vector<SoundFileStatus> out;
  for (const SoundFile& sound : BuiltinSounds()) {
    const fs::path path = fs::path(dir) / sound.name;
    SoundFileStatus status{sound.name, path.string(), false, ""};
    // A run killed while writing this sound left its temporary copy.
    RemoveStaleTemporaries(path.string());
    // symlink_status looks at the name itself, so a dangling link or any other entry counts as
    // present. Such an entry is only judged, never overwritten.
    if (fs::symlink_status(path, ec).type() != fs::file_type::not_found) {
      status.problem = SoundFileProblem(path.string());
      out.push_back(std::move(status));
      continue;
    }
    // The name may be taken since the check above: that file is kept too.
    OutputFile file(path.string(), "sound");
    file.stream().write(reinterpret_cast<const char*>(sound.bytes.data()), static_cast<std::streamsize>(sound.bytes.size()));
    // false means another file claimed the name after the check; that file is then judged like one
    // found above.
    const bool taken = !file.CommitIfAbsent();
    status.written = !taken;
    if (taken) status.problem = SoundFileProblem(path.string());
    out.push_back(std::move(status));
  }
  return out;
}

namespace {

// Reads `bytes` bytes from `at` as a little-endian number, building it from the highest byte down.
uint32_t Le(const std::string& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
  return v;
}

// Names a few well-known compressed tags; any other tag gets a generic phrase.
const char* WaveFormatName(uint32_t tag) {
  switch (tag) {
    case 2: return "Microsoft ADPCM";
    case 6: return "A-law";
    case 7: return "mu-law";
    case 0x11: return "IMA ADPCM";
    case 0x55: return "MPEG layer 3";
  }
  return "a compressed encoding";
}

}  // namespace

std::string SoundFileProblem(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot be opened";
  // The headers sit at the start; 64 KiB is more than any header needs.
  std::string head(64 * 1024, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // gcount is what was actually read, so a short file shrinks head to its own size.
  head.resize(static_cast<size_t>(in.gcount()));
  if (head.empty()) return "is empty";
  auto starts = [&](const char* magic) { return head.rfind(magic, 0) == 0; };
  // Ogg, FLAC and ID3-tagged MP3 are accepted on their opening bytes alone.
  if (starts("OggS") || starts("fLaC") || starts("ID3")) return "";
  // An untagged MP3 opens with an MPEG frame sync: 0xFF, then a byte with its top three bits set.
  if (head.size() >= 2 && static_cast<uint8_t>(head[0]) == 0xFF && (static_cast<uint8_t>(head[1]) & 0xE0) == 0xE0) return "";
  if (head.size() < 12 || !starts("RIFF") || head.compare(8, 4, "WAVE") != 0) return "is not a WAV file";
  bool have_format = false;
  // cut is true when the read filled head without reaching the end. The chunk walk below may then
  // stop before any data chunk.
  const bool cut = !in.eof();  // the file goes on beyond what was read
  // A 64-bit offset keeps a huge chunk size from wrapping back into the buffer. The loop ends when
  // an 8-byte chunk header no longer fits.
  for (uint64_t at64 = 12; at64 + 8 <= head.size();) {
    const size_t at = static_cast<size_t>(at64);
    const std::string id = head.substr(at, 4);
    const uint32_t size = Le(head, at + 4, 4);
    if (id == "fmt ") {
      if (size < 16 || at + 8 + 16 > head.size()) return "is a WAV file whose format chunk is cut short";
      uint32_t tag = Le(head, at + 8, 2);
      const uint32_t channels = Le(head, at + 10, 2), rate = Le(head, at + 12, 4), bits = Le(head, at + 22, 2);
      // WAVE_FORMAT_EXTENSIBLE names its encoding in the first two bytes of its sub-format.
      if (tag == 0xFFFE && size >= 40 && at + 8 + 26 <= head.size()) tag = Le(head, at + 8 + 24, 2);
      // Integer PCM of 8, 16, 24 or 32 bits, or float (tag 3) of 32 or 64 bits, passes.
      const bool pcm = tag == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
      const bool real = tag == 3 && (bits == 32 || bits == 64);
      if (!pcm && !real) {
        if (tag == 1 || tag == 3) return "is a WAV file of " + std::to_string(bits) + "-bit samples, which browsers do not play";
        return std::string("is a WAV file in ") + WaveFormatName(tag) + " (format " + std::to_string(tag) +
               "), which browsers do not play";
      }
      if (channels == 0 || rate == 0) return "is a WAV file with no channels or no sample rate";
      have_format = true;
    } else if (id == "data") {
      // The first data chunk decides: it is playable only after a valid format chunk.
      return have_format ? "" : "is a WAV file with no format chunk before its samples";
    }
    // Chunk bodies are padded to even length, so a 13-byte chunk advances 8 + 13 + 1 = 22 bytes.
    at64 += 8 + uint64_t{size} + (size & 1);
  }
  // With no data chunk in the bytes read, a cut file with a good format passes. An uncut one truly
  // has no samples.
  if (cut) return have_format ? "" : "is a WAV file with no format chunk in its first 64 KiB";
  return have_format ? "is a WAV file with no samples" : "is a WAV file with no format chunk";
}

}  // namespace talvor
