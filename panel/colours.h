// Colour indices of the 16-entry palette, by the default palette's colour
// and by what they paint on the panel and the screens. The screen stores
// these indices; the palette gives them their colour when shown.
#pragma once

namespace vonar {

// The default palette's sixteen colours.
constexpr int kBlack = 0;
constexpr int kBlue = 1;
constexpr int kGreen = 2;
constexpr int kCyan = 3;
constexpr int kRed = 4;
constexpr int kMagenta = 5;
constexpr int kBrown = 6;
constexpr int kLightGrey = 7;
constexpr int kDarkGrey = 8;
constexpr int kLightBlue = 9;
constexpr int kLightGreen = 10;
constexpr int kLightCyan = 11;
constexpr int kLightRed = 12;
constexpr int kLightMagenta = 13;
constexpr int kYellow = 14;
constexpr int kWhite = 15;

// What they paint on the control panel.
constexpr int kInk = kBlack;               // needles, scale arcs, letters and digits
constexpr int kDialWhite = kWhite;         // the dials; a needle is erased in it
constexpr int kReadoutFrameWhite = kWhite; // the frame round a readout field
constexpr int kPanelGrey = kLightGrey;     // the panel itself and its label texts
constexpr int kLabelBrown = kBrown;        // the frames round the labels
constexpr int kBandGrey = kDarkGrey;       // the band round a dial, the frames' double edge
constexpr int kPivotGrey = kDarkGrey;      // the disc over a needle's pivot
constexpr int kKnobGrey = kDarkGrey;       // a knob's disc; a pointer is erased in it
constexpr int kPointerGrey = kLightGrey;   // a knob's pointer, ring and switch bar
constexpr int kKnobSignGrey = kDarkGrey;   // the minus and plus beside a knob
constexpr int kReedGrey = kDarkGrey;       // a lit reed and the reed outlines
constexpr int kReadoutRed = kLightRed;     // the numbers in the readout fields
constexpr int kLampRed = kLightRed;        // a switch's red lamp and its ring
constexpr int kLampGreen = kLightGreen;    // a switch's green lamp and its ring
constexpr int kLampRingGrey = kDarkGrey;   // the ring round a lamp
constexpr int kLampRimWhite = kWhite;      // the rim round a lamp
constexpr int kLogoRed = kLightRed;        // the logo's box and its dividing lines
// The palette entry of the six synchronising lamps, reprogrammed as they
// pulse (nothing else is drawn in it).
constexpr int kSyncLampEntry = kYellow;
constexpr int kTitleWhite = kWhite;        // titles and the logo's initials

}  // namespace vonar
