// The plant state of the run and the table of its fields by name.
#include "plant/plant_state.h"

namespace vonar {

// Defines the single shared plant record and a constant table pairing each field's name with a
// pointer to member, so code can walk the fields and read or write them in any PlantState.
PlantState plant;

// Name and pointer come from one token, so they cannot disagree, and a misspelt field does not
// compile.
#define VONAR_FIELD(name) PlantField{#name, &PlantState::name}
// An entry left out would still compile, leaving an empty name and a null member pointer at the
// end.
const std::array<PlantField, 32> kPlantFields{{
    VONAR_FIELD(generator_on),         VONAR_FIELD(grid_on),
    VONAR_FIELD(coupling_closed),      VONAR_FIELD(speed_setpoint),
    VONAR_FIELD(excitation),           VONAR_FIELD(step_factor),
    VONAR_FIELD(exc_adjusted),         VONAR_FIELD(in_vector_screen),
    VONAR_FIELD(auto_grid_in),         VONAR_FIELD(gen_emf),
    VONAR_FIELD(grid_frequency),       VONAR_FIELD(grid_voltage),
    VONAR_FIELD(active_power),         VONAR_FIELD(power_factor),
    VONAR_FIELD(stator_current),       VONAR_FIELD(sin_phi),
    VONAR_FIELD(load_angle),           VONAR_FIELD(gen_voltmeter_angle),
    VONAR_FIELD(grid_voltmeter_angle), VONAR_FIELD(exc_dial_angle),
    VONAR_FIELD(power_dial_angle),     VONAR_FIELD(current_needle_angle),
    VONAR_FIELD(power_needle_angle),   VONAR_FIELD(pf_needle_angle),
    VONAR_FIELD(synchroscope_angle),   VONAR_FIELD(lamp_brightness),
    VONAR_FIELD(lamp_time),            VONAR_FIELD(lamp_level),
    VONAR_FIELD(PI),                   VONAR_FIELD(volt_scale),
    VONAR_FIELD(sync_reactance),       VONAR_FIELD(emf_constant),
}};
#undef VONAR_FIELD

// A 33rd float makes the size 132 bytes instead of 128 and stops the build; order and duplicates
// go unchecked.
static_assert(sizeof(PlantState) == 32 * sizeof(float), "every field is in kPlantFields");

}  // namespace vonar
