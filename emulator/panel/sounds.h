// The emulator's own sound files: the WAVs a module names ("Sound\dingdong.wav",
// the three marker tones) are synthesised here, so a fresh checkout plays them
// without shipping audio.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace talvor {

inline constexpr int kSoundSampleRate = 22050;

struct SoundFile {
  std::string name;            // file name inside the sound folder, e.g. "dingdong.wav"
  std::vector<uint8_t> bytes;  // a complete RIFF/WAVE file, 16-bit PCM mono
};

// Every sound the emulator ships, always the same bytes.
const std::vector<SoundFile>& BuiltinSounds();

// A RIFF/WAVE file of 16-bit mono PCM samples.
std::vector<uint8_t> EncodeWav(const std::vector<int16_t>& samples, int sample_rate);

// What became of one builtin sound in a sound folder.
struct SoundFileStatus {
  std::string name;     // "dingdong.wav"
  std::string path;     // where it is looked for
  bool written = false;  // false: a file was there already, and it is kept as it is
  std::string problem;  // why a browser cannot play the file there; "" when it can
};

// Writes each builtin sound into `dir` (created if needed) where no file of
// that name exists; a file that exists is never replaced, whatever it holds
// (it may be the user's own sound). A new file is written under a temporary
// name and linked into place only if the name is still free, so a reader
// never sees half a file; such a temporary left by a run that was killed is
// removed first (RemoveStaleTemporaries). Throws std::runtime_error naming
// the path when the folder cannot be written.
std::vector<SoundFileStatus> WriteSounds(const std::string& dir);

// Why the file at `path` cannot be played as audio by a browser ("not a WAV
// file", "a WAV file in ADPCM (format 2), which browsers do not play", ...),
// or "" when it can: RIFF/WAVE in PCM or floating point, or another container
// browsers sniff (MP3, Ogg, FLAC).
std::string SoundFileProblem(const std::string& path);

}  // namespace talvor
