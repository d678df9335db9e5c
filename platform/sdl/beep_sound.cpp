// The beep on SDL2's audio (see beep_sound.h).
#include "platform/sdl/beep_sound.h"

#include <SDL.h>
#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

namespace vonar {

namespace {

constexpr int kBeepSampleRate = 44100;
constexpr float kBeepFrequency = 880.0f;
constexpr float kBeepSeconds = 0.15f;
constexpr float kBeepFadeSeconds = 0.005f;
constexpr float kBeepAmplitude = 9000.0f;
// Silence queued after the tone: the queue runs dry only once the tone has
// left the device's own buffer, so closing the device then cuts nothing.
constexpr int kBeepTrailingSamples = 4096;

std::vector<std::int16_t> beep_samples() {
  const int count = static_cast<int>(kBeepSeconds * static_cast<float>(kBeepSampleRate));
  const int fade = static_cast<int>(kBeepFadeSeconds * static_cast<float>(kBeepSampleRate));
  std::vector<std::int16_t> samples(static_cast<std::size_t>(count + kBeepTrailingSamples), 0);
  const float two_pi = 6.2831853f;
  for (int i = 0; i < count; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(kBeepSampleRate);
    float envelope = 1.0f;
    if (i < fade) envelope = static_cast<float>(i) / static_cast<float>(fade);
    if (count - 1 - i < fade) envelope = static_cast<float>(count - 1 - i) / static_cast<float>(fade);
    const float value = kBeepAmplitude * envelope * std::sin(two_pi * kBeepFrequency * t);
    samples[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(std::lround(value));
  }
  return samples;
}

void ignore_alsa_error(const char*, int, const char*, int, const char*, ...) {}

// ALSA, which SDL loads for itself, prints its own error lines on standard
// error when a device cannot be opened (eight of them on a machine without
// a sound card). Its documented error handler silences them; the failure
// itself still reaches us through SDL. Returns false when ALSA is loaded and
// knows no sound card at all, so that nothing need be opened.
bool quiet_alsa_has_a_card() {
  void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
  if (alsa == nullptr) return true;  // SDL reached ALSA some other way, or not at all
  using ErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetErrorHandler = int (*)(ErrorHandler);
  using CardNext = int (*)(int*);
  const auto set_handler =
      reinterpret_cast<SetErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
  const auto card_next = reinterpret_cast<CardNext>(dlsym(alsa, "snd_card_next"));
  if (set_handler != nullptr) set_handler(ignore_alsa_error);
  int card = -1;
  const bool has_card = card_next == nullptr || card_next(&card) != 0 || card >= 0;
  dlclose(alsa);
  return has_card;
}

}  // namespace

bool BeepSound::open() {
  if (unavailable_) return false;
  if (device_ != 0) return true;
  // No sound system at all (no driver could start): a machine without
  // sound, silently.
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    unavailable_ = true;
    return false;
  }
  audio_started_ = true;
  const char* driver = SDL_GetCurrentAudioDriver();
  if (driver != nullptr && std::string_view(driver) == "alsa" && !quiet_alsa_has_a_card()) {
    unavailable_ = true;
    close();
    return false;
  }
  SDL_AudioSpec want{};
  want.freq = kBeepSampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 1024;
  want.callback = nullptr;  // samples are queued
  SDL_AudioSpec have{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    // A device that is there but cannot be opened: said once, then the
    // program goes on without a beep.
    std::fprintf(stderr, "vonar: no beep: cannot open the sound device (%s)\n", SDL_GetError());
    unavailable_ = true;
    close();
    return false;
  }
  return true;
}

void BeepSound::play() {
  static const std::vector<std::int16_t> samples = beep_samples();
  if (!open()) return;
  SDL_ClearQueuedAudio(device_);
  if (SDL_QueueAudio(device_, samples.data(),
                     static_cast<std::uint32_t>(samples.size() * sizeof(std::int16_t))) != 0) {
    close();
    return;
  }
  SDL_PauseAudioDevice(device_, 0);
}

void BeepSound::tick() {
  if (device_ != 0 && SDL_GetQueuedAudioSize(device_) == 0) close();
}

void BeepSound::close() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  device_ = 0;
  if (audio_started_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  audio_started_ = false;
}

}  // namespace vonar
