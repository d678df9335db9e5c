// The generator set's answer to an adjustment: its voltage from frequency
// and excitation, the generator voltmeter, its readout, the excitation
// knob's pointer, and the 700 V over-voltage trip of the raised variant.
#pragma once

namespace vonar {

void generator_response_raised();
void generator_response_lowered();

}  // namespace vonar
