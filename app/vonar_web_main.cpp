// vonar in the browser: the simulator on the page's canvas. When it ends
// (the hidden "K", the end screen) the page says so and offers a new start.
//
// The session is recorded as a vonar-headless key script in the page's
// memory (/session.txt), which the page's button downloads; a lesson
// named in the address (?lesson=NAME, one of the example scripts built
// into the site) is played first, unseen, as vonar --start does.
#include <emscripten.h>

#include <cstdio>
#include <string>

#include "app/session.h"
#include "plant/plant_state.h"
#include "platform/web/web_backend.h"
#include "sim/simulation.h"
#include "vonar_version.h"

namespace {

// The lesson the address names, or "" (the page checks the name's letters).
std::string lesson_name() {
  char name[64] = "";
  EM_ASM({ stringToUTF8(VonarPage.lessonName(), $0, $1); }, name, static_cast<int>(sizeof name));
  return name;
}

std::FILE* open_lesson(const std::string& name) {
  if (name.empty()) return nullptr;
  for (const std::string& path : {"/examples/" + name + ".txt", "/examples/lesson_" + name + ".txt"}) {
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) return file;
  }
  return nullptr;
}

}  // namespace

int main() {
  static vonar::WebBackend page;
  page.open();
  static vonar::SessionBackend session(page, [](vonar::SessionBackend::PressSink sink) {
    page.set_press_sink(std::move(sink));
  });
  static vonar::SessionRecorder recorder;
  std::string error;
  vonar::RecordingHeader header;
  header.version = vonar::kProgramVersion;
  if (recorder.open("/session.txt", header, error)) session.record_to(&recorder);
  const std::string lesson = lesson_name();
  std::FILE* lesson_file = open_lesson(lesson);
  if (lesson_file != nullptr) {
    session.play_first(lesson_file, lesson, false, 1.0f, true);
  } else if (!lesson.empty()) {
    EM_ASM({ VonarPage.unknownLesson(UTF8ToString($0)); }, lesson.c_str());
  }
  vonar::run_program_on(session);
  recorder.finish("end");
  page.program_ended();
  if (lesson_file != nullptr) std::fclose(lesson_file);
  return 0;
}
