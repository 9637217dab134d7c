// The PC speaker.
#pragma once

#include <memory>

namespace jarvok::platform {

class Speaker {
 public:
  virtual ~Speaker() = default;
  // Starts a tone in the background; the call does not wait for it.
  virtual void startTone(int hertz, int clockTicks) = 0;
  // Stops any tone; called at exit.
  virtual void silence() = 0;
};

// No speaker: every call does nothing (any terminal but a Linux virtual console, or the stream).
class SilentSpeaker final : public Speaker {
 public:
  void startTone(int, int) override {}
  void silence() override {}
};

// The speaker of a Linux virtual console when standard output is one, else a silent one.
std::unique_ptr<Speaker> openSystemSpeaker();

}  // namespace jarvok::platform
