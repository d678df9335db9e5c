// The key numbers of the control panel's keys: F1 to F10 are the function
// keys' own numbers, the user keys 15 to 25 are defined by the simulation
// with a shift byte and a scan code (the key event table).
#pragma once

namespace vonar {

constexpr int kKeyF1 = 1;    // end screen
constexpr int kKeyF4 = 4;    // vector diagram
constexpr int kKeyF5 = 5;    // help overlay off
constexpr int kKeyF6 = 6;    // help overlay on
constexpr int kKeyF8 = 8;    // generator out
constexpr int kKeyF9 = 9;    // grid out
constexpr int kKeyF10 = 10;  // parallel switch out
constexpr int kKeyR = 15;    // more excitation, slowly
constexpr int kKeyW = 16;    // less excitation, slowly
constexpr int kKeyRightBracket = 17;  // more power, fast
constexpr int kKeyN = 18;             // grid in
constexpr int kKeyG = 19;             // generator in
constexpr int kKeyLeftBracket = 20;   // more power, slowly
constexpr int kKeyO = 21;             // less power, slowly
constexpr int kKeyShiftS = 22;        // parallel switch in
constexpr int kKeyT = 23;             // more excitation, fast
constexpr int kKeyQ = 24;             // less excitation, fast
constexpr int kKeyI = 25;             // less power, fast

}  // namespace vonar
