// The beep on SDL2's audio: the sound device is opened for each beep and
// closed once it has played, so that no audio thread runs (and wakes) while
// the program is silent. A machine without a sound card stays silent and
// quiet; a device that is there but fails is reported once.
#pragma once

#include <cstdint>

namespace vonar {

class BeepSound {
 public:
  BeepSound() = default;
  ~BeepSound() { close(); }
  BeepSound(const BeepSound&) = delete;
  BeepSound& operator=(const BeepSound&) = delete;

  // Starts the tone (a beep already sounding starts again).
  void play();
  // Closes the device once the tone has played; call it now and then.
  void tick();
  // A tone is sounding: tick() must be called soon.
  bool sounding() const { return device_ != 0; }
  // Stops any tone and closes the device.
  void close();

 private:
  // Opens the sound system and its device; false when there is no sound.
  bool open();

  std::uint32_t device_ = 0;  // 0: closed
  bool audio_started_ = false;
  bool unavailable_ = false;  // no sound card, or a failure already reported
};

}  // namespace vonar
