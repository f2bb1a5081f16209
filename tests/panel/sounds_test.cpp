// The emulator's synthesised sound files: valid WAVs with the tones and
// keying the module's sound names stand for.
#include "emulator/panel/sounds.h"

#include "emulator/files/output_file.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace talvor {
namespace {

uint32_t Le(const std::vector<uint8_t>& b, size_t at, int n) {
  uint32_t v = 0;
  // Builds the value from the highest byte down, so the n bytes read as little-endian: 10 00 00 00
  // gives 16. b.at throws rather than reading past a short buffer.
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | b.at(at + static_cast<size_t>(i));
  return v;
}

struct Pcm {
  int rate = 0;
  // Scaled by 1/32768, so −32768 maps to exactly −1 and the largest sample to just under 1.
  std::vector<double> samples;  // -1..1
};

// Reads back the canonical 44-byte header our writer produces, checking
// every field a player relies on.
Pcm Parse(const std::vector<uint8_t>& b) {
  EXPECT_GE(b.size(), 44u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  // The RIFF size counts everything after its own eight bytes.
  EXPECT_EQ(Le(b, 4, 4), b.size() - 8);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(Le(b, 16, 4), 16u);
  EXPECT_EQ(Le(b, 20, 2), 1u);   // PCM
  EXPECT_EQ(Le(b, 22, 2), 1u);   // mono
  EXPECT_EQ(Le(b, 34, 2), 16u);  // bits
  // For 16-bit mono the byte rate must be exactly twice the sample rate.
  EXPECT_EQ(Le(b, 28, 4), Le(b, 24, 4) * 2);
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
  // The data chunk must run to the end of the file, with nothing after it.
  EXPECT_EQ(Le(b, 40, 4), b.size() - 44);
  Pcm pcm;
  pcm.rate = static_cast<int>(Le(b, 24, 4));
  // The i + 1 bound stops at the last whole sample, so an odd trailing byte is dropped.
  for (size_t i = 44; i + 1 < b.size(); i += 2)
    pcm.samples.push_back(static_cast<int16_t>(Le(b, i, 2)) / 32768.0);
  return pcm;
}

// Stretches where the tone sounds, in seconds, gaps shorter than 2 ms bridged.
std::vector<std::pair<double, double>> Keyed(const Pcm& pcm) {
  std::vector<std::pair<double, double>> runs;
  // 2 ms expressed in samples by integer division; at 22050 Hz that is 44.
  const int bridge = pcm.rate / 500;
  // The sentinel lies far before sample 0, so the first loud sample always opens a run.
  int last_loud = -1000000, start = -1;
  for (int i = 0; i < static_cast<int>(pcm.samples.size()); ++i) {
    // Samples below 0.05 in magnitude count as silence, which also skips the tone's own zero
    // crossings inside a keyed stretch.
    if (std::fabs(pcm.samples[i]) < 0.05) continue;
    // A gap longer than the bridge closes the run in progress, ending it at its last loud sample,
    // and starts a new one here.
    if (start < 0 || i - last_loud > bridge) {
      if (start >= 0) runs.push_back({double(start) / pcm.rate, double(last_loud) / pcm.rate});
      start = i;
    }
    last_loud = i;
  }
  // The last run has no gap after it, so it is closed here.
  if (start >= 0) runs.push_back({double(start) / pcm.rate, double(last_loud) / pcm.rate});
  return runs;
}

double Frequency(const Pcm& pcm, double from, double to) {
  int crossings = 0;
  const int a = static_cast<int>(from * pcm.rate), b = static_cast<int>(to * pcm.rate);
  for (int i = a + 1; i < b; ++i)
    if ((pcm.samples[i - 1] < 0) != (pcm.samples[i] < 0)) ++crossings;
  // A sine crosses zero twice per cycle: 80 crossings over 0.1 s give 80 / 2 / 0.1 = 400 Hz.
  return crossings / 2.0 / (to - from);
}

const std::vector<uint8_t>& Bytes(const std::string& name) {
  for (const SoundFile& s : BuiltinSounds())
    if (s.name == name) return s.bytes;
  // On a miss the test is marked failed and an empty vector is returned, so callers go on without
  // a dangling reference.
  ADD_FAILURE() << "no builtin sound " << name;
  // Static, so the returned reference stays valid after the function returns.
  static const std::vector<uint8_t> none;
  return none;
}

TEST(Sounds, MarkerTonesHaveTheirPitchAndKeying) {
  struct Case {
    const char* name;
    double hz;
    std::vector<double> on_seconds;  // lengths of the keyed stretches, in order
  };
  // The keying unit is a twelfth of a second; the middle marker alternates one-unit and three-unit
  // stretches.
  const double u = 1.0 / 12;
  const Case cases[] = {
      {"Innermk.wav", 3000, std::vector<double>(6, u)},
      {"Outermk.wav", 400, {0.375, 0.375}},
      {"Middmk.wav", 1300, {u, 3 * u, u, 3 * u}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Pcm pcm = Parse(Bytes(c.name));
    // Each tone lasts about one second, within 50 ms.
    EXPECT_NEAR(double(pcm.samples.size()) / pcm.rate, 1.0, 0.05);
    const auto runs = Keyed(pcm);
    // ASSERT, because indexing runs by c.on_seconds below needs equal counts.
    ASSERT_EQ(runs.size(), c.on_seconds.size());
    for (size_t i = 0; i < runs.size(); ++i)
      EXPECT_NEAR(runs[i].second - runs[i].first, c.on_seconds[i], 0.006) << "stretch " << i;
    // Trimming 4 ms off each end keeps the keying edges out of the crossing count; the pitch may
    // be off by 3%.
    EXPECT_NEAR(Frequency(pcm, runs[0].first + 0.004, runs[0].second - 0.004), c.hz, c.hz * 0.03);
  }
}

TEST(Sounds, ChimeFallsFromHighToLow) {
  const Pcm pcm = Parse(Bytes("dingdong.wav"));
  EXPECT_NEAR(double(pcm.samples.size()) / pcm.rate, 1.0, 0.05);
  // The windows stay clear of the changeover near half a second, so each measures one note only.
  const double first = Frequency(pcm, 0.02, 0.40), second = Frequency(pcm, 0.60, 0.95);
  EXPECT_NEAR(first, 659, 20);
  EXPECT_NEAR(second, 523, 20);
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  // A file that cannot be opened reads as an empty vector.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::filesystem::path& p, const std::string& bytes) {
  // A temporary stream truncates the file, writes, and is closed at the end of the statement.
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(Sounds, WriteSoundsWritesOnlyWhereNoFileIs) {
  namespace fs = std::filesystem;
  // The process id keeps concurrent runs of this test apart.
  const fs::path dir = fs::temp_directory_path() / ("talvor-sounds-" + std::to_string(::getpid())) / "Sound";
  // Clears anything left by an earlier run with the same id, so the first WriteSounds starts from
  // nothing.
  fs::remove_all(dir.parent_path());
  std::vector<SoundFileStatus> report = WriteSounds(dir.string());
  ASSERT_EQ(report.size(), BuiltinSounds().size());
  for (const SoundFileStatus& s : report) {
    EXPECT_TRUE(s.written) << s.name;
    EXPECT_EQ(s.problem, "") << s.name;
    EXPECT_EQ(ReadFile(dir / s.name), Bytes(s.name)) << s.name;
  }

  // The user's own files stay as they are, playable or not, and the ones a
  // browser cannot play are named; a missing one is written again.
  const std::vector<int16_t> tone(2205, 1000);
  const std::vector<uint8_t> own = EncodeWav(tone, 11025);
  WriteBytes(dir / "dingdong.wav", std::string(own.begin(), own.end()));
  WriteBytes(dir / "Middmk.wav", "junk");
  fs::remove(dir / "Outermk.wav");
  report = WriteSounds(dir.string());
  ASSERT_EQ(report.size(), BuiltinSounds().size());
  for (const SoundFileStatus& s : report) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(s.path, (dir / s.name).string());
    // Only the removed file is written again; the user's valid and invalid files alike are left
    // alone.
    EXPECT_EQ(s.written, s.name == "Outermk.wav");
    EXPECT_EQ(s.problem, s.name == "Middmk.wav" ? "is not a WAV file" : "");
  }
  EXPECT_EQ(ReadFile(dir / "dingdong.wav"), own);
  EXPECT_EQ(ReadFile(dir / "Middmk.wav"), std::vector<uint8_t>({'j', 'u', 'n', 'k'}));
  EXPECT_EQ(ReadFile(dir / "Outermk.wav"), Bytes("Outermk.wav"));
  // Nothing is left behind but the sounds.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()),
            static_cast<std::ptrdiff_t>(BuiltinSounds().size()));

  // A plain file where the folder should be: a clear error naming it.
  const fs::path blocked = dir.parent_path() / "blocked";
  { std::ofstream(blocked) << "x"; }
  try {
    WriteSounds(blocked.string());
    ADD_FAILURE() << "expected an error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(blocked.string()), std::string::npos) << e.what();
  }
  fs::remove_all(dir.parent_path());
}

// A run killed between writing a sound's temporary copy and linking it into
// place: the next start removes that copy (and only it), and writes the sound.
TEST(Sounds, LeftoversOfAKilledWriterAreRemovedAtTheNextStart) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("talvor-sounds-killed-" + std::to_string(::getpid())) / "Sound";
  fs::remove_all(dir.parent_path());
  fs::create_directories(dir);
  // The child does the interrupted write, so the SIGKILL cannot end the test process itself.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    OutputFile file((dir / "Innermk.wav").string(), "sound");
    // Flushing puts the 4096 bytes into the temporary copy before the kill, so the leftover has
    // content.
    file.stream() << std::string(4096, 'x') << std::flush;
    ::kill(::getpid(), SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The child must have died by the signal; the _exit fallback would fail this check.
  ASSERT_TRUE(WIFSIGNALED(status));
  std::vector<fs::path> left;
  for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path());
  ASSERT_EQ(left.size(), 1u);
  const std::string leftover = left[0].filename().string();
  // The temporary's name starts with the target name, ".tmp", the writer's process id and a dash.
  ASSERT_EQ(leftover.rfind("Innermk.wav.tmp" + std::to_string(child) + "-", 0), 0u) << leftover;
  // Files that only look like ours, and a fresh one of a writer still running.
  const std::string alive = "Outermk.wav.tmp" + std::to_string(::getppid()) + "-0";
  // Each of these differs from the full "<target>.tmp<digits>-<digits>" form in some way, or
  // belongs to no sound at all.
  const std::vector<std::string> kept = {"Innermk.wav.tmp", "Innermk.wav.tmp12", "Innermk.wav.tmp12-3x",
                                         "Innermk.wav.tmpx-1", "xInnermk.wav.tmp12-3", "notes.txt", alive};
  for (const std::string& name : kept) WriteBytes(dir / name, "mine");
  // Old enough that a writer would have finished long ago.
  const auto old = fs::file_time_type::clock::now() - std::chrono::seconds(30);
  for (const auto& e : fs::directory_iterator(dir)) {
    // The file named for the live writer keeps its fresh time, so it must survive this run.
    if (e.path().filename() != alive) fs::last_write_time(e.path(), old);
  }

  const std::vector<SoundFileStatus> report = WriteSounds(dir.string());
  // Every sound counts as written here, Innermk.wav included, whose temporary copy was never
  // linked into place.
  for (const SoundFileStatus& s : report) EXPECT_TRUE(s.written) << s.name;
  EXPECT_FALSE(fs::exists(dir / leftover));
  for (const std::string& name : kept) EXPECT_EQ(talvor::testing::ReadText((dir / name).string()), "mine") << name;
  EXPECT_EQ(ReadFile(dir / "Innermk.wav"), Bytes("Innermk.wav"));
  // Past a minute any temporary of ours is a leftover, whoever wrote it.
  fs::last_write_time(dir / alive, fs::file_time_type::clock::now() - std::chrono::minutes(2));
  // Once over a minute old, even the live writer's file is removed, and the call reports one
  // removal.
  EXPECT_EQ(RemoveStaleTemporaries((dir / "Outermk.wav").string()), 1);
  EXPECT_FALSE(fs::exists(dir / alive));
  fs::remove_all(dir.parent_path());
}

// A WAV header with the given format tag and sample size, and a data chunk
// unless told otherwise.
std::string Wav(uint16_t tag, uint16_t bits, bool data = true) {
  // The first 20 bytes are fixed: the RIFF size is always written as 36, and the format chunk is
  // 16 bytes long.
  std::string b("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0", 20);
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
  };
  // Fields in order: tag, one channel, 22050 Hz, byte rate, block align and bits per sample.
  // Integer division gives 12-bit samples a block align of 1.
  put(tag, 2), put(1, 2), put(22050, 4), put(22050u * bits / 8, 4), put(bits / 8, 2), put(bits, 2);
  // A 4-byte data chunk makes the file 48 bytes; without it the header ends after the format
  // chunk.
  if (data) b += std::string("data\x04\0\0\0\0\0\0\0", 12);
  return b;
}

TEST(Sounds, FilesABrowserCannotPlayAreNamed) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("talvor-sound-check-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const struct {
    const char* what;
    std::string bytes;
    std::string problem;  // "" for playable
  } cases[] = {
      {"16-bit PCM", Wav(1, 16), ""},
      {"8-bit PCM", Wav(1, 8), ""},
      {"32-bit float", Wav(3, 32), ""},
      {"an MP3 with a tag", "ID3\x03\0\0\0\0\0\0", ""},
      {"Ogg", "OggS\0\x02", ""},
      {"empty", "", "is empty"},
      {"text", "not a sound", "is not a WAV file"},
      {"RIFF of another kind", std::string("RIFF\x04\0\0\0AVI ", 12), "is not a WAV file"},
      {"ADPCM", Wav(2, 4), "is a WAV file in Microsoft ADPCM (format 2), which browsers do not play"},
      {"12-bit PCM", Wav(1, 12), "is a WAV file of 12-bit samples, which browsers do not play"},
      {"no samples", Wav(1, 16, false), "is a WAV file with no samples"},
      {"format cut short", Wav(1, 16).substr(0, 30), "is a WAV file whose format chunk is cut short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(dir / "s.wav", c.bytes);
    EXPECT_EQ(SoundFileProblem((dir / "s.wav").string()), c.problem);
  }
  // A path with no file behind it gets its own wording, distinct from an empty file.
  EXPECT_EQ(SoundFileProblem((dir / "none.wav").string()), "cannot be opened");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace talvor
